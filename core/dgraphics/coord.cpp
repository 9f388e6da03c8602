// Graphics state and coordinate systems: the attribute record, conversions
// between data, normal and device coordinates, segment clipping and drawing,
// unit scales, and the vertex engine behind PLOTS and CONVERT_COORD.
#include <cmath>
#include <cstring>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/mapproj.h"
#include "plot_int.h"

namespace {

// Depth used for points when the Z keyword is absent: vertex_engine reads it as the fallback z,
// and set_default_z in this file changes it.
float g_default_z = 0.0f;

bool is_fin(double v) { return std::isfinite(v); }

// Holds v within -lim to lim. NaN passes through unchanged because both comparisons are false for
// it.
double clampd(double v, double lim) { return v > lim ? lim : (v < -lim ? -lim : v); }

// A clipped coordinate, truncated toward zero and held inside LONG.
KWO_LONG clip_to_long(float v) {
  // As a float, 2147483647 becomes 2147483648, so the test catches the first float that no longer
  // fits. The next lower float, 2147483520, can be cast as it is.
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<KWO_LONG>(v);
}

// Device floating values to the integer device form: clamp, add 0.5 and
// truncate toward zero.
void to_int(double x, double y, double zz, double h, int dbl, KWO_GR_PT *dst) {
  // Both limits leave room below 2147483647 for the added 0.5, so the casts cannot overflow a
  // LONG. A value of 10.7 becomes 11.2 and then 11, while -1.2 becomes -0.7 and then 0.
  const double lim = dbl ? 2147000064.0 : 2.147e9;
  dst->i.x = static_cast<KWO_LONG>(std::trunc(clampd(x, lim) + 0.5));
  dst->i.y = static_cast<KWO_LONG>(std::trunc(clampd(y, lim) + 0.5));
  dst->i.z = static_cast<float>(zz);
  dst->i.h = static_cast<float>(h);
}

// Working form of a point during a conversion, in double whichever member of KWO_GR_PT it came
// from; h carries the homogeneous divisor of the 3-D transform.
struct P4 {
  double x, y, z, h;
};

// The integer device form is recognised by the code alone and ignores dbl; its h is taken as 1
// whatever the point holds. For the other systems dbl must name the member the caller filled,
// since the point itself does not record it.
P4 load(const KWO_GR_PT *p, int code, int dbl) {
  if (code == KWO_COORD_IDEVICE) return {static_cast<double>(p->i.x), static_cast<double>(p->i.y), p->i.z, 1.0};
  if (dbl) return {p->d.x, p->d.y, p->d.z, p->d.h};
  return {p->f.x, p->f.y, p->f.z, p->f.h};
}

// Writes the float or double form only. Integer device results are written by to_int or filled in
// place by the converter.
void store(KWO_GR_PT *p, const P4 &v, int dbl) {
  if (dbl) {
    p->d.x = v.x;
    p->d.y = v.y;
    p->d.z = v.z;
    p->d.h = v.h;
  } else {
    p->f.x = static_cast<float>(v.x);
    p->f.y = static_cast<float>(v.y);
    p->f.z = static_cast<float>(v.z);
    p->f.h = static_cast<float>(v.h);
  }
}

// Stops with an error when the x or y axis is absent or has a zero slope. normal_to_data divides
// by these slopes straight afterwards and relies on not being reached in that case.
void need_data_system(const KWO_GR_ATTR *attr) {
  if (!attr->ax || !attr->ay || attr->ax->s[1] == 0.0 || attr->ay->s[1] == 0.0)
    KWO_Message(KWO_M_NO_DATA_COORDS, MSG_LONGJMP);
}

// Normal to data (the 3-D transform is never undone).
void normal_to_data(P4 &v, const KWO_GR_ATTR *attr) {
  // Undoes the axis scaling normal = s[0] + s[1] * value, then the logarithm. With s = {0.1, 0.8},
  // normal 0.5 gives 0.5 on a linear axis, and 10^0.5, about 3.16, on a logarithmic one.
  need_data_system(attr);
  v.x = (v.x - attr->ax->s[0]) / attr->ax->s[1];
  v.y = (v.y - attr->ay->s[0]) / attr->ay->s[1];
  // The forward conversion scales z only when a 3-D transform is set, so z is unscaled only then;
  // otherwise it passes through untouched.
  if (attr->t && attr->az && attr->az->s[1] != 0.0) {
    v.z = (v.z - attr->az->s[0]) / attr->az->s[1];
    if (attr->az->type == 1) v.z = std::pow(10.0, v.z);
  }
  if (attr->ax->type == 3) {
    // Projected to longitude and latitude; a failure leaves NaN unreported.
    double lon, lat;
    KWO_MapInverseCurrent(v.x, v.y, &lon, &lat);
    v.x = lon;
    v.y = lat;
    if (attr->ay->type != 0) v.y = std::pow(10.0, v.y);
    return;
  }
  if (attr->ax->type != 0) v.x = std::pow(10.0, v.x);
  if (attr->ay->type != 0) v.y = std::pow(10.0, v.y);
}

}  // namespace

extern "C" {

// Loads the record with the defaults from p, which keywords may then override. The transform and
// clip are pointers to p's own data, not copies, so p must outlive attr and later changes to it
// show through. A null t means no 3-D transform, and a null clip means no clipping.
void KWO_GraphAttrInit(KWO_GR_ATTR *attr, KWO_PLOT_COM *p) {
  attr->color = p->color;
  attr->thick = p->thick;
  attr->linestyle = p->linestyle;
  attr->t = p->t3d ? p->t : nullptr;
  attr->clip = p->noclip ? nullptr : p->clip;
  attr->ax = KWO_GraphAxisAddr(0);
  attr->ay = KWO_GraphAxisAddr(1);
  attr->az = KWO_GraphAxisAddr(2);
  attr->channel = p->channel;
}

int KWO_GraphConvertCoord(KWO_GR_PT *src, int from, KWO_GR_PT *dst, int to, int dbl, KWO_GR_ATTR *attr) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  const double nan = std::nan("");
  P4 v = load(src, from, dbl);
  int result = 1;
  // Marks a point as unusable. Integers cannot hold NaN, so the integer form gets x and y of 0
  // with NaN only in z; callers using that form must go by the returned 0.
  auto fail_nan = [&]() {
    v.x = v.y = v.z = nan;
    if (to == KWO_COORD_IDEVICE) {
      dst->i.x = dst->i.y = 0;
      dst->i.z = static_cast<float>(nan);
      dst->i.h = 1.0f;
    } else {
      store(dst, v, dbl);
    }
    return 0;
  };
  const double vx = dev->x_vsize, vy = dev->y_vsize;
  switch (from) {
    case KWO_COORD_DATA: {
      if (!is_fin(v.x) || !is_fin(v.y)) return fail_nan();
      // Nothing to convert, so this works even before data coordinates have been established.
      if (to == KWO_COORD_DATA) {
        store(dst, v, dbl);
        return 1;
      }
      need_data_system(attr);
      if (attr->ax->type == 3) {
        // Longitude and latitude through the current map.
        double u, w;
        // The point has no place on the map. dst receives the map's outputs without axis scaling,
        // or zeros in the integer form, so only the 0 result tells the caller not to use it.
        if (!KWO_MapForwardCurrent(v.x, v.y, &u, &w)) {
          v.x = u;
          v.y = w;
          if (to == KWO_COORD_IDEVICE) {
            dst->i.x = dst->i.y = 0;
            dst->i.z = static_cast<float>(v.z);
            dst->i.h = 1.0f;
          } else {
            store(dst, v, dbl);
          }
          return 0;
        }
        v.x = u;
        v.y = w;
      } else if (attr->ax->type != 0) {
        // A value of zero or less has no logarithm. For integer device output the first end of the
        // axis range, already in log units, takes its place and the result becomes 0; the other
        // targets get NaN.
        if (v.x > 0) {
          v.x = std::log10(v.x);
        } else {
          v.x = attr->ax->crange[0];
          result = 0;
          if (to != KWO_COORD_IDEVICE) return fail_nan();
        }
      }
      // Unlike x, a y without a logarithm is replaced by the end of the axis range for every
      // target. The conversion continues and the result is 0.
      if (attr->ay->type == 1) {
        if (v.y > 0) {
          v.y = std::log10(v.y);
        } else {
          v.y = attr->ay->crange[0];
          result = 0;
        }
      }
      // Axis scaling to normal coordinates: with s = {0.1, 0.008}, data 50 gives 0.1 + 0.4 = 0.5.
      // On a logarithmic axis the value scaled here is the exponent.
      v.x = attr->ax->s[0] + attr->ax->s[1] * v.x;
      v.y = attr->ay->s[0] + attr->ay->s[1] * v.y;
      // Finite input can still overflow in the scaling; such a coordinate is set to 0 and reported
      // through the result.
      if (!is_fin(v.x)) v.x = 0.0, result = 0;
      if (!is_fin(v.y)) v.y = 0.0, result = 0;
      // z matters to the position only when a 3-D transform will mix it into x and y. Without one
      // it is neither checked nor scaled.
      if (attr->t) {
        if (!is_fin(v.z)) return fail_nan();
        if (attr->az->type == 1) {
          if (v.z > 0) {
            v.z = std::log10(v.z);
          } else {
            v.z = attr->az->crange[0];
            result = 0;
          }
        }
        v.z = attr->az->s[0] + attr->az->s[1] * v.z;
        if (!is_fin(v.z)) v.z = 0.0, result = 0;
      }
      // v now holds normal coordinates, so the next case finishes the work. The result is carried
      // along, so a value substituted above is still reported as 0.
      [[fallthrough]];
    }
    case KWO_COORD_NORMAL: {
      if (to == KWO_COORD_DATA) {
        normal_to_data(v, attr);
        break;
      }
      if (to == KWO_COORD_NORMAL) break;
      if (to != KWO_COORD_DEVICE && to != KWO_COORD_IDEVICE) return result;
      // Without a transform, normal coordinates are fractions of the visible area: 0.5 on a width
      // of 640 gives 320. z passes through unscaled.
      if (!attr->t) {
        v.x *= vx;
        v.y *= vy;
        v.h = 1.0;
      } else {
        if (!is_fin(v.z)) return fail_nan();
        const double *t = attr->t;
        const double x = v.x, y = v.y, zz = v.z;
        // t is a 4 by 4 matrix stored row by row and applied to the column (x, y, z, 1), so t[3],
        // t[7] and t[11] are the translations and the last row gives the divisor w.
        const double xp = t[0] * x + t[1] * y + t[2] * zz + t[3];
        const double yp = t[4] * x + t[5] * y + t[6] * zz + t[7];
        const double zp = t[8] * x + t[9] * y + t[10] * zz + t[11];
        const double w = t[12] * x + t[13] * y + t[14] * zz + t[15];
        // A w of 1 needs no division. Otherwise x, y and z are divided by w, and w is kept in h,
        // from which polyfill derives its perspective values. A w of 0 would place the point at
        // infinity and is an error.
        if (w == 1.0) {
          v = {vx * xp, vy * yp, zp, 1.0};
        } else {
          if (w == 0.0) KWO_Message(KWO_M_BAD_PERSPECTIVE, MSG_LONGJMP);
          v = {vx * xp / w, vy * yp / w, zp / w, w};
        }
      }
      if (to == KWO_COORD_IDEVICE) {
        to_int(v.x, v.y, v.z, v.h, dbl, dst);
        return result;
      }
      break;
    }
    case KWO_COORD_DEVICE:
    case KWO_COORD_IDEVICE: {
      // Only the floating device form needs this test, since integer coordinates are always
      // finite.
      if (from == KWO_COORD_DEVICE && (!is_fin(v.x) || !is_fin(v.y))) return fail_nan();
      if (to == KWO_COORD_IDEVICE) {
        if (from == KWO_COORD_IDEVICE) {
          *dst = *src;
        } else {
          to_int(v.x, v.y, v.z, 1.0, dbl, dst);
        }
        return 1;
      }
      if (from == KWO_COORD_IDEVICE) v.h = 1.0;
      if (to == KWO_COORD_DEVICE) break;
      if (to != KWO_COORD_NORMAL && to != KWO_COORD_DATA) return 1;
      // Back to fractions of the visible area. Only the device size is undone here, so a point
      // drawn through a 3-D transform does not return to its original position.
      v.x /= vx;
      v.y /= vy;
      if (to == KWO_COORD_DATA) normal_to_data(v, attr);
      break;
    }
    default: return result;
  }
  store(dst, v, dbl);
  return result;
}

// Cohen-Sutherland clipping of a segment to the rectangle x0..x1, y0..y1, edges included. Returns
// 0 if nothing is left. The caller's points are not changed: once an end must move, both pointers
// are redirected to static copies. Those copies last only until the next call that clips, and the
// function is not reentrant.
int KWO_GraphClipLine(KWO_GR_PT **pp0, KWO_GR_PT **pp1, KWO_LONG x0, KWO_LONG y0, KWO_LONG x1, KWO_LONG y1) {
  static KWO_GR_PT s0, s1;
  // One bit for each side the point lies beyond: 8 left, 4 right, 2 below, 1 above. Zero means
  // inside or on an edge.
  auto code = [&](const KWO_GR_PT *p) {
    int c = 0;
    if (p->i.x < x0) c |= 8;
    else if (p->i.x > x1) c |= 4;
    if (p->i.y < y0) c |= 2;
    else if (p->i.y > y1) c |= 1;
    return c;
  };
  bool copied = false;
  for (;;) {
    const int c0 = code(*pp0), c1 = code(*pp1);
    // A shared bit means both ends lie beyond the same side, so the segment cannot touch the
    // rectangle. This also keeps the divisions below away from zero: the ends must differ in the
    // coordinate being clipped.
    if (c0 & c1) return 0;
    if (!c0 && !c1) return 1;
    if (!copied) {
      s0 = **pp0;
      s1 = **pp1;
      *pp0 = &s0;
      *pp1 = &s1;
      copied = true;
    }
    // Each pass moves one outside end, m, onto an edge and then recomputes both codes; o is the
    // other end. An end beyond a corner may take two passes.
    KWO_GR_PT *m = c0 ? *pp0 : *pp1;
    const KWO_GR_PT *o = c0 ? *pp1 : *pp0;
    const int c = c0 ? c0 : c1;
    // Differences of two LONG coordinates need 64 bits: a segment spanning
    // more than 2^31 device units would wrap and never converge.
    auto diff = [](KWO_LONG a, KWO_LONG b) { return static_cast<float>(static_cast<long long>(a) - b); };
    const float dx = diff(o->i.x, m->i.x), dy = diff(o->i.y, m->i.y);
    // Rectangle 0..100 with m = (50, 150) and o = (0, 50): dx = -50, dy = -100, and the step to y
    // = 100 is -50, so x = 50 + (-50 * -50 / -100) = 25. The edge value itself is assigned to y,
    // so rounding cannot leave the end outside that edge. z and h are not interpolated.
    if (c & 3) {
      const KWO_LONG yb = (c & 1) ? y1 : y0;
      m->i.x = clip_to_long(diff(yb, m->i.y) * dx / dy + static_cast<float>(m->i.x));
      m->i.y = yb;
    } else {
      const KWO_LONG xb = (c & 4) ? x1 : x0;
      m->i.y = clip_to_long(diff(xb, m->i.x) * dy / dx + static_cast<float>(m->i.y));
      m->i.x = xb;
    }
  }
}

// Draws one segment given in any coordinate system. Returns 0 when an end fails to convert or
// clipping leaves nothing; otherwise the result comes from the device or the map.
int KWO_GraphDrawLine(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr, int from, int dbl) {
  // On a map projection the ends stay longitude and latitude and the map code does the drawing.
  // Converting the two ends here would fix a straight device line between them.
  if (attr->ax && attr->ax->type == 3 && from == KWO_COORD_DATA) {
    const P4 a = load(p0, from, dbl), b = load(p1, from, dbl);
    const double q0[3] = {a.x, a.y, a.z}, q1[3] = {b.x, b.y, b.z};
    return KWO_MapDrawSegment(q0, q1, attr);
  }
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_GR_PT a, b;
  if (from != KWO_COORD_IDEVICE) {
    // A result of 0 drops the whole segment, which includes ends where a logarithm had to be
    // replaced by the end of the axis range.
    if (!KWO_GraphConvertCoord(p0, from, &a, KWO_COORD_IDEVICE, dbl, attr)) return 0;
    if (!KWO_GraphConvertCoord(p1, from, &b, KWO_COORD_IDEVICE, dbl, attr)) return 0;
    p0 = &a;
    p1 = &b;
  }
  // Clipping may leave p0 and p1 pointing at the static copies in KWO_GraphClipLine, so they must
  // be drawn before another segment is clipped.
  if (attr->clip && !KWO_GraphClipLine(&p0, &p1, attr->clip[0], attr->clip[1], attr->clip[2], attr->clip[3])) return 0;
  return dev->ops.draw_lines(p0, p1, attr);
}

// Gives the factors, one per axis, that turn a length in unit from into unit to. Code 0 is device
// units and code 3 a fraction of the size sx or sy; res is the extent of one device unit measured
// in code 5. For an unsupported pair a message is issued and ox and oy stay unset.
void KWO_GraphUnitScale(int from, int to, const double res[2], float sx, float sy, double *ox, double *oy) {
  const double s[2] = {sx, sy};
  double out[2];
  for (int k = 0; k < 2; ++k) {
    const double r = res[k], sz = s[k];
    double f;
    // The two codes form one number, so 13 means from 1 to 3. With r = 25.4 and sz = 1000, that is
    // 2540 / 25400 = 0.1: 100 device units out of 1000. The constants 0.3937 and 0.0003937 are
    // rounded, so going from 1 to 2 and back gives 0.999998 rather than exactly 1.
    switch (from * 10 + to) {
      case 0: case 11: case 22: case 33: f = 1.0; break;
      case 1: f = r / 2540.0; break;
      case 2: f = r / 1000.0; break;
      case 3: f = 1.0 / sz; break;
      case 5: f = r; break;
      case 10: f = 2540.0 / r; break;
      case 12: f = 2.54; break;
      case 13: f = 2540.0 / (sz * r); break;
      case 15: f = 2540.0; break;
      case 20: f = 1000.0 / r; break;
      case 21: f = 0.3937; break;
      case 23: f = 1000.0 / (sz * r); break;
      case 25: f = 1000.0; break;
      case 30: f = sz; break;
      case 31: f = sz * r / 2540.0; break;
      case 32: f = sz * r / 1000.0; break;
      case 35: f = sz * r; break;
      case 50: f = 1.0 / r; break;
      case 51: f = 0.0003937; break;
      case 52: f = 0.001; break;
      case 53: f = 1.0 / (sz * r); break;
      default:
        KWO_Message(KWO_M_INTERR, MSG_RET, "Invalid unit of measure conversion");
        return;
    }
    out[k] = f;
  }
  *ox = out[0];
  *oy = out[1];
}

}  // extern "C"

namespace {

// ---------------------------------------------------------------- vertex engine

enum { MODE_PLOTS = 1, MODE_CONVERT = 8, MODE_POLYFILL = 16, MODE_ROI = 32, MODE_LABEL = 64 };
// Sets of routines that accept a keyword. Each mode is a single bit, so a table entry can name
// several; ALL leaves out MODE_ROI, which entries add with R.
constexpr int R = MODE_ROI, PF = MODE_PLOTS | MODE_POLYFILL, PFL = PF | MODE_LABEL, PL = MODE_PLOTS | MODE_LABEL,
              ALL = MODE_PLOTS | MODE_CONVERT | MODE_POLYFILL | MODE_LABEL;

// Receives the keyword values, written through member offsets, so it must remain a plain structure
// that memset can clear. The _given members tell an absent keyword from one given as 0, as with
// T3D=0 or NOCLIP=0.
struct VertKw {
  int free_required;
  int clip_given;
  double clip[6];
  KWO_MEMINT clip_n;
  KWO_VARIABLE *color;
  KWO_LONG cont;
  KWO_LONG data, device, normal, dbl;
  int dbl_given;
  int linestyle_given;
  KWO_LONG linestyle;
  int noclip_given;
  KWO_LONG noclip;
  int psym_given;
  KWO_LONG psym;
  float symsize;
  int t3d_given;
  KWO_LONG t3d;
  int thick_given;
  float thick;
  KWO_LONG to_data, to_device, to_normal;
  int z_given;
  double zval;
  KWO_LONG fill_pattern;
  KWO_VARIABLE *image_coord;
  KWO_LONG image_interp;
  KWO_LONG line_fill;
  int orientation_given;
  float orientation;
  KWO_VARIABLE *pattern;
  float spacing;
  KWO_LONG transparent;
  int delta_given;
  double delta[2];
  KWO_MEMINT delta_n;
  KWO_VARIABLE *excess;
};

// These are offsets into VertKw dressed as pointers, which is what the table fields can hold. They
// must not be dereferenced; they gain meaning only with the record handed to
// KWO_KWProcessByOffset.
#define VO(f) reinterpret_cast<char *>(offsetof(VertKw, f))
#define VG(f) reinterpret_cast<int *>(offsetof(VertKw, f))
KWO_KWARRDESC g_clip_desc = {VO(clip), 1, 6, static_cast<KWO_MEMINT>(offsetof(VertKw, clip_n))};
KWO_KWARRDESC g_delta_desc = {VO(delta), 1, 2, static_cast<KWO_MEMINT>(offsetof(VertKw, delta_n))};
// One table serves all the routines, the third field limiting each keyword to its modes. The names
// stand in ASCII order, which puts LINESTYLE before LINE_FILL, and a null name ends the list.
KWO_KWDEF g_vert_kw[] = {
    {"CLIP", TYP_DOUBLE, PFL | R, KWO_KWF_ARRAY, VG(clip_given), reinterpret_cast<char *>(&g_clip_desc)},
    {"COLOR", TYP_UNDEFINED, PFL | R, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, VO(color)},
    {"CONTINUE", TYP_LONG, MODE_PLOTS, KWO_KWF_ZERO, nullptr, VO(cont)},
    {"DATA", TYP_LONG, ALL | R, KWO_KWF_ZERO, nullptr, VO(data)},
    {"DEVICE", TYP_LONG, ALL | R, KWO_KWF_ZERO, nullptr, VO(device)},
    {"DOUBLE", TYP_LONG, MODE_CONVERT, 0, VG(dbl_given), VO(dbl)},
    {"FILL_PATTERN", TYP_LONG, MODE_POLYFILL | R, KWO_KWF_ZERO, nullptr, VO(fill_pattern)},
    {"IMAGE_COORD", TYP_UNDEFINED, MODE_POLYFILL, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, VO(image_coord)},
    {"IMAGE_INTERP", TYP_LONG, MODE_POLYFILL, KWO_KWF_ZERO, nullptr, VO(image_interp)},
    {"LABEL_DELTA", TYP_DOUBLE, MODE_LABEL, KWO_KWF_ARRAY, VG(delta_given), reinterpret_cast<char *>(&g_delta_desc)},
    {"LABEL_EXCESS", TYP_UNDEFINED, MODE_LABEL, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, VO(excess)},
    {"LINESTYLE", TYP_LONG, PF | R, 0, VG(linestyle_given), VO(linestyle)},
    {"LINE_FILL", TYP_LONG, MODE_POLYFILL | R, KWO_KWF_ZERO, nullptr, VO(line_fill)},
    {"NOCLIP", TYP_LONG, PFL | R, 0, VG(noclip_given), VO(noclip)},
    {"NORMAL", TYP_LONG, ALL | R, KWO_KWF_ZERO, nullptr, VO(normal)},
    {"ORIENTATION", TYP_FLOAT, MODE_POLYFILL | R, KWO_KWF_ZERO, VG(orientation_given), VO(orientation)},
    {"PATTERN", TYP_UNDEFINED, MODE_POLYFILL | R, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, VO(pattern)},
    {"PSYM", TYP_LONG, PL | R, 0, VG(psym_given), VO(psym)},
    {"SPACING", TYP_FLOAT, MODE_POLYFILL | R, KWO_KWF_ZERO, nullptr, VO(spacing)},
    {"SYMSIZE", TYP_FLOAT, PL | R, KWO_KWF_ZERO, nullptr, VO(symsize)},
    {"T3D", TYP_LONG, ALL | R, 0, VG(t3d_given), VO(t3d)},
    {"THICK", TYP_FLOAT, PFL | R, 0, VG(thick_given), VO(thick)},
    {"TO_DATA", TYP_LONG, MODE_CONVERT, KWO_KWF_ZERO, nullptr, VO(to_data)},
    {"TO_DEVICE", TYP_LONG, MODE_CONVERT, KWO_KWF_ZERO, nullptr, VO(to_device)},
    {"TO_NORMAL", TYP_LONG, MODE_CONVERT, KWO_KWF_ZERO, nullptr, VO(to_normal)},
    {"TRANSPARENT", TYP_LONG, MODE_POLYFILL, KWO_KWF_ZERO, nullptr, VO(transparent)},
    {"Z", TYP_DOUBLE, ALL, 0, VG(z_given), VO(zval)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef VO
#undef VG

using kwo_dg::Temps;

// A view of one coordinate; value i is d[stride * i]. It does not own the data, so the converted
// variable or local behind it must outlive its use.
struct Column {
  const double *d = nullptr;
  KWO_MEMINT stride = 0;  // 0: a scalar repeated for every point
};

// Fills one polygon: chooses the fill style, converts and clips the vertices, then passes them to
// a device, software or caller-supplied routine. Line fill takes precedence over a pattern, and a
// pattern over per-vertex colours. The fill record borrows pointers to local vectors, so a routine
// must copy what it wants to keep after returning.
template <class PointFn>
void polyfill(KWO_GR_DEVICE *dev, KWO_MEMINT n, PointFn point, KWO_GR_ATTR *attr, int from, const KWO_LONG *colours,
              VertKw &kw, Temps &temps, bool map_mode, KWO_GR_POLYFILL routine = nullptr) {
  if (n < 2) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);
  if (n > 0x7fffffff) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of vertices");
  const bool zdev = (dev->flags & KWO_GR_ZBUFFER) != 0;
  KWO_GR_FILL fill;
  std::memset(&fill, 0, sizeof fill);
  fill.attr = attr;
  fill.value.fill_pattern = kw.fill_pattern;
  if (colours) fill.style = 3;
  const bool line_fill = kw.line_fill || kw.spacing != 0.0f || kw.orientation_given;
  const float *icoord = nullptr;
  if (line_fill) {
    fill.style = 1;
    fill.value.lines.orientation = static_cast<float>(kw.orientation * 3.14159265358979323846 / 180.0);
    // Spacing is given in centimetres and cut to whole device units: 0.25 at 40 per cm gives 10.
    // Without it a hundredth of the width is used, 6 for a width of 640. The next line raises 0 to
    // 1 so that the lines always advance.
    KWO_LONG sp = kw.spacing != 0.0f ? static_cast<KWO_LONG>(kw.spacing * dev->x_px_cm) : dev->x_vsize / 100;
    fill.value.lines.spacing = sp != 0 ? sp : 1;
  } else if (kw.pattern) {
    KWO_VARIABLE *pv = kw.pattern;
    if (!(pv->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, pv, MSG_LONGJMP);
    KWO_VARIABLE *b = temps.conv(pv, TYP_BYTE);
    KWO_ARRAY *a = b->value.arr;
    fill.style = 2;
    fill.channels = 1;
    // Only the device named Z accepts a [3,m,n] pattern, with three channels per pixel. Elsewhere
    // the first two dimensions are the size, and a vector counts as a single row.
    if (a->n_dim == 3 && std::strcmp(dev->name.s ? dev->name.s : "", "Z") == 0) {
      if (a->dim[0] != 3) KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "[3,m,n]", KWO_VarName(pv));
      fill.extra.size.width = static_cast<KWO_LONG>(a->dim[1]);
      fill.extra.size.height = static_cast<KWO_LONG>(a->dim[2]);
      fill.channels = 3;
    } else {
      fill.extra.size.width = static_cast<KWO_LONG>(a->dim[0]);
      fill.extra.size.height = a->n_dim > 1 ? static_cast<KWO_LONG>(a->dim[1]) : 1;
    }
    // Points into the converted byte array, which must last until the fill routine has run.
    fill.value.pattern = a->data;
    if (kw.image_coord && !map_mode) {
      KWO_VARIABLE *ic = kw.image_coord;
      if (!(ic->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, ic, MSG_LONGJMP);
      // Two values are read for each vertex, so 2 * n elements are needed; 4 vertices take 8.
      if (ic->value.arr->n_elts < 2 * n) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "IMAGE_COORD");
      icoord = reinterpret_cast<const float *>(temps.conv(ic, TYP_FLOAT)->value.arr->data);
      fill.style = 4;
      fill.interp = static_cast<UCHAR>(kw.image_interp != 0);
      fill.transparent = static_cast<UCHAR>(kw.transparent);
    }
  }
  // The map does its own clipping and projecting, so it receives the unconverted vertices. The
  // depth of the first vertex stands for the whole polygon.
  if (map_mode) {
    std::vector<double> lon(static_cast<size_t>(n)), lat(static_cast<size_t>(n));
    for (KWO_MEMINT i = 0; i < n; ++i) {
      lon[i] = point(i, 0);
      lat[i] = point(i, 1);
    }
    fill.colors = const_cast<KWO_LONG *>(colours);
    const bool software = !dev->ops.polyfill || (line_fill && !(dev->flags & KWO_GR_LINE_FILL));
    KWO_MapClipPolygons(lon.data(), lat.data(), point(0, 2), static_cast<int>(n), &fill,
                        routine ? routine : software ? KWO_PolyfillSoftware : dev->ops.polyfill);
    return;
  }
  // Per vertex beside x and y: depth, colour, image x and y, 1/h.
  const int nz = 5;
  std::vector<KWO_LONG> xs, ys;
  std::vector<double> zs;
  xs.reserve(static_cast<size_t>(n));
  ys.reserve(static_cast<size_t>(n));
  zs.reserve(static_cast<size_t>(n) * nz);
  // A vertex whose conversion fails has no position: it is dropped.
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_GR_PT s, d;
    s.d = {point(i, 0), point(i, 1), point(i, 2), 1.0};
    if (!KWO_GraphConvertCoord(&s, from, &d, KWO_COORD_IDEVICE, 1, attr)) continue;
    xs.push_back(d.i.x);
    ys.push_back(d.i.y);
    zs.push_back(d.i.z);
    // Colours and image positions are looked up by the input index i, not by the number of
    // vertices kept, so dropping a vertex does not shift them for the rest.
    zs.push_back(colours ? static_cast<double>(colours[i]) : 0.0);
    zs.push_back(icoord ? icoord[2 * i] : 0.0);
    zs.push_back(icoord ? icoord[2 * i + 1] : 0.0);
    // h is the divisor left by the 3-D transform, 1 without one. Its reciprocal is stored because
    // it goes through clipping beside the other per-vertex values.
    zs.push_back(d.i.h != 0.0f ? 1.0 / d.i.h : 1.0);
  }
  if (attr->clip) kwo_dg::clip_polygon(xs, ys, zs, nz, attr->clip);
  // Clipping and dropped vertices can change the count. Fewer than three vertices enclose no area,
  // so nothing is drawn and no error is raised; the arrays below are sized by the count left, not
  // by n.
  if (xs.size() <= 2) return;
  const size_t m = xs.size();
  std::vector<float> zf(m), uv(2 * m), persp(m);
  std::vector<KWO_LONG> cs(m);
  for (size_t i = 0; i < m; ++i) {
    zf[i] = static_cast<float>(zs[i * nz]);
    // Colours passed through clipping as doubles and are rounded back to whole numbers here.
    cs[i] = static_cast<KWO_LONG>(std::llround(zs[i * nz + 1]));
    uv[2 * i] = static_cast<float>(zs[i * nz + 2]);
    uv[2 * i + 1] = static_cast<float>(zs[i * nz + 3]);
    persp[i] = static_cast<float>(zs[i * nz + 4]);
  }
  fill.colors = fill.style == 3 ? cs.data() : nullptr;
  if (fill.style == 4) fill.image_coord = uv.data();
  if (fill.style == 2 || fill.style == 4) fill.perspective = persp.data();
  if (zdev) fill.z = zf.data();
  const int nv = static_cast<int>(xs.size());
  // The software fill takes over when the device has no polygon routine, cannot fill with lines,
  // or would get more than 16000 vertices. A routine from the caller overrides all of this.
  const bool software = !dev->ops.polyfill || (line_fill && !(dev->flags & KWO_GR_LINE_FILL)) || nv > 16000;
  if (routine)
    routine(xs.data(), ys.data(), nv, &fill);
  else if (software)
    KWO_PolyfillSoftware(xs.data(), ys.data(), nv, &fill);
  else
    dev->ops.polyfill(xs.data(), ys.data(), nv, &fill);
}

// T3D, NOCLIP and CLIP of the vertex engine's keywords into the attribute
// record (and, outside CONVERT_COORD, LINESTYLE and THICK).
void KWO_GraphKeywordSetup(const VertKw &kw, KWO_PLOT_COM *p, KWO_GR_ATTR *attr, int mode) {
  // Runs after KWO_GraphAttrInit and overrides its defaults, so T3D=0 turns off a transform that p
  // has enabled.
  if (kw.t3d_given) attr->t = kw.t3d ? p->t : nullptr;
  if (mode == MODE_CONVERT) return;
  // PLOTS, POLYFILL and LABEL_PLOTS do not clip unless NOCLIP=0 is given.
  const int sys = kw.device ? KWO_COORD_DEVICE : kw.normal ? KWO_COORD_NORMAL : KWO_COORD_DATA;
  kwo_dg::keyword_clip(attr, p, kw.noclip_given ? kw.noclip : 1, kw.clip_given ? kw.clip : nullptr, kw.clip_n, sys);
  if (kw.linestyle_given) attr->linestyle = kw.linestyle;
  if (kw.thick_given) attr->thick = kw.thick;
}

// Saved line points of PLOTS, kept between calls for CONTINUE.
KWO_GR_PT g_saved[2];
// The two slots are used in turn: g_cur is the latest point and the other slot takes the next. A
// slot holds data coordinates in map mode and integer device coordinates otherwise; a false flag
// means there is no point to join to.
bool g_saved_ok[2] = {false, false};
int g_cur = 0;

// The point loop of PLOTS: symbols where psym is not 0, and lines between
// the points when lines is set (joined to the saved point of CONTINUE).
template <class PointFn>
void plot_points(KWO_MEMINT n, PointFn point, int from, KWO_GR_ATTR *attr, const KWO_LONG *colours, KWO_LONG psym,
                 double symscale, bool map_mode, bool lines) {
  for (KWO_MEMINT i = 0; i < n; ++i) {
    // colours[i] applies to point i and to the segment that ends there, so the first colour draws
    // no line unless a saved point precedes it.
    if (colours) attr->color = colours[i];
    if (psym != 0) {
      const double pt[3] = {point(i, 0), point(i, 1), point(i, 2)};
      KWO_PlotSymbol(static_cast<int>(psym), symscale, pt, from, attr, nullptr);
      if (!lines) continue;
    }
    KWO_GR_PT s;
    s.d = {point(i, 0), point(i, 1), point(i, 2), 1.0};
    const int nxt = 1 - g_cur;
    if (map_mode) {
      g_saved[nxt] = s;
      g_saved_ok[nxt] = true;
    } else {
      g_saved_ok[nxt] = KWO_GraphConvertCoord(&s, from, &g_saved[nxt], KWO_COORD_IDEVICE, 1, attr) != 0;
    }
    // A line needs both ends, so a point that fails to convert opens a gap: for A, B, C, D with B
    // failing, only C to D is drawn.
    if (g_saved_ok[0] && g_saved_ok[1]) {
      // The segment is drawn from copies, leaving the saved points intact for the next segment or
      // a later CONTINUE.
      KWO_GR_PT a = g_saved[g_cur], b = g_saved[nxt];
      KWO_GraphDrawLine(&a, &b, attr, map_mode ? KWO_COORD_DATA : KWO_COORD_IDEVICE, 1);
    }
    g_cur = nxt;
  }
}

// Half a character width as a fraction of the device width, times the symbol size: size 2 with
// 8-unit characters on 640 gives 0.0125. A size of 0 counts as unset, falling back to p's value
// and then to 1.
double symbol_scale(KWO_GR_DEVICE *dev, KWO_PLOT_COM *p, const VertKw &kw, KWO_LONG psym) {
  if (psym == 0) return 0.0;
  const double size = kw.symsize != 0.0f ? kw.symsize : p->symsize != 0.0f ? p->symsize : 1.0;
  return size * dev->x_ch_size * 0.5 / dev->x_vsize;
}

// DRAW_ROI: points and paths through the point loop, closed regions
// collected by the polygon path and filled together at the end.
void roi_engine(KWO_GR_DEVICE *dev, KWO_PLOT_COM *p, KWO_VARIABLE *arg, KWO_GR_ATTR *attr, int from,
                const KWO_LONG *colours, KWO_MEMINT ncolours, VertKw &kw, Temps &temps, bool map_mode) {
  const std::vector<kwo_dg::RoiRegion> regions = kwo_dg::roi_regions(arg);
  kwo_dg::RoiGroup group;
  for (const kwo_dg::RoiRegion &r : regions) {
    const double *v = reinterpret_cast<const double *>(temps.conv(r.verts, TYP_DOUBLE)->value.arr->data);
    auto point = [v](KWO_MEMINT i, int k) { return v[3 * i + k]; };
    if (r.type == 2) {
      group.set_interior(r.interior);
      // Nothing is painted here: the collecting routine takes the polygon's edges, and
      // group.finish fills them once all regions are in. The interior flag must be set first
      // because it applies to the polygon collected next.
      polyfill(dev, r.n, point, attr, from, nullptr, kw, temps, map_mode, KWO_GraphRoiCollectEdges);
      continue;
    }
    KWO_LONG psym = kw.psym_given ? kw.psym : p->psym;
    if (psym >= 9) {
      KWO_Message(KWO_M_PLOT_PSYMBAD, MSG_RET);
      psym = 0;
    }
    // Point regions must show something, so they fall back to symbol 3; paths and zero or negative
    // values otherwise draw no symbol.
    if (psym <= 0) psym = r.type == 0 ? 3 : 0;
    if (colours && ncolours < r.n) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "COLOR");
    // Forgetting the saved points keeps a path from being joined to the previous region.
    g_saved_ok[0] = g_saved_ok[1] = false;
    plot_points(r.n, point, from, attr, colours, psym, symbol_scale(dev, p, kw, psym), map_mode, r.type == 1);
  }
  group.finish();
}

// Common body of the vertex routines, with mode selecting both the accepted keywords and the final
// step. Defaults come from p, then keywords override them, then the arguments are turned into
// columns that point(i, k) reads uniformly. Only CONVERT_COORD returns a variable; the others
// return null.
KWO_VARIABLE *vertex_engine(int argc, KWO_VARIABLE *argv[], char *argk, int mode) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  kwo_dg::mark_pending();
  KWO_GR_ATTR attr;
  // CONVERT_COORD draws nothing, so it does not ask for a window.
  if (mode != MODE_CONVERT) kwo_dg::ensure_window(1);
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  KWO_GraphAttrInit(&attr, p);
  VertKw kw;
  // Values of absent keywords must read as zero, since several, such as symsize and spacing, use 0
  // to mean not given.
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_vert_kw, args, mode, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  Temps temps;
  KWO_GraphKeywordSetup(kw, p, &attr, mode);
  KWO_MEMINT ncolours = 0;
  const KWO_LONG *colours = kwo_dg::keyword_color(kw.color, &attr, temps, &ncolours);
  // If several systems are requested, DEVICE wins over NORMAL, and DATA is the default.
  const int from = kw.device ? KWO_COORD_DEVICE : kw.normal ? KWO_COORD_NORMAL : KWO_COORD_DATA;
  // Map mode: vertices stay longitude and latitude for the map's clipping.
  const bool map_mode = from == KWO_COORD_DATA && attr.ax && attr.ax->type == 3;
  const double zdef = kw.z_given ? kw.zval : g_default_z;
  // Precision: DOUBLE for PLOTS; for CONVERT_COORD by the keyword, else by the arguments.
  bool dbl = true;
  if (mode == MODE_CONVERT) {
    if (kw.dbl_given) {
      dbl = kw.dbl != 0;
    } else {
      dbl = false;
      for (int i = 0; i < np; ++i)
        if (args[i]->type == TYP_DOUBLE || args[i]->type == TYP_DCOMPLEX) dbl = true;
    }
  }
  // The DRAW_ROI argument holds regions rather than coordinates, so it must branch off before the
  // arguments are read as columns.
  if (mode == MODE_ROI) {
    roi_engine(dev, p, args[0], &attr, from, colours, ncolours, kw, temps, map_mode);
    return nullptr;
  }
  Column col[3];
  KWO_MEMINT n = 1;
  double zconst = zdef;
  if (np == 1) {
    KWO_VARIABLE *a = args[0];
    if (!(a->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, a, MSG_LONGJMP);
    KWO_ARRAY *arr = a->value.arr;
    const KWO_MEMINT d0 = arr->dim[0];
    if (arr->n_dim > 2 || (d0 != 2 && d0 != 3))
      KWO_Message(KWO_M_PLOTS_BADDIM, MSG_LONGJMP);
    KWO_VARIABLE *c = temps.conv(a, TYP_DOUBLE);
    const double *d = reinterpret_cast<const double *>(c->value.arr->data);
    n = arr->n_elts / d0;
    // The coordinates are interleaved, so column k starts at element k and steps by d0. For a
    // [2,n] array, y of point 3 is d[1 + 2 * 3], which is d[7]. A plain vector of 2 or 3 elements
    // is one point.
    for (int k = 0; k < static_cast<int>(d0); ++k) col[k] = {d + k, d0};
    if (d0 == 2) col[2] = {&zconst, 0};
  } else {
    // The shortest array sets the number of points and scalars repeat: x of 5, y of 3 and a scalar
    // z give 3 points. With scalars only, n stays -1 and becomes 1 below.
    n = -1;
    for (int k = 0; k < np; ++k) {
      KWO_VARIABLE *c = temps.conv(args[k], TYP_DOUBLE);
      if (c->flags & VAR_ARRAY) {
        col[k] = {reinterpret_cast<const double *>(c->value.arr->data), 1};
        if (n < 0 || c->value.arr->n_elts < n) n = c->value.arr->n_elts;
      } else {
        col[k] = {&c->value.d, 0};
      }
    }
    if (n < 0) n = 1;
    if (np == 2) col[2] = {&zconst, 0};
  }
  if (colours && ncolours < n) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "COLOR");
  auto point = [&](KWO_MEMINT i, int k) { return col[k].d[col[k].stride * i]; };

  if (mode == MODE_CONVERT) {
    const int to = kw.to_device ? KWO_COORD_DEVICE : kw.to_normal ? KWO_COORD_NORMAL : KWO_COORD_DATA;
    const KWO_MEMINT dims[2] = {3, n};
    KWO_VARIABLE *res = nullptr;
    char *out = KWO_MakeTempArray(dbl ? TYP_DOUBLE : TYP_FLOAT, 2, dims, 0, &res);
    for (KWO_MEMINT i = 0; i < n; ++i) {
      KWO_GR_PT s, t;
      if (dbl) {
        s.d = {point(i, 0), point(i, 1), point(i, 2), 1.0};
      } else {
        s.f = {static_cast<float>(point(i, 0)), static_cast<float>(point(i, 1)), static_cast<float>(point(i, 2)), 1.0f};
      }
      // The converter can return without writing dst, so t starts as a copy of s and is never
      // undefined.
      t = s;
      // The result is ignored on purpose of position: each input point keeps its own row, and one
      // that cannot be converted shows NaN or a substituted value there.
      KWO_GraphConvertCoord(&s, from, &t, to, dbl ? 1 : 0, &attr);
      if (dbl) {
        double *o = reinterpret_cast<double *>(out) + 3 * i;
        o[0] = t.d.x, o[1] = t.d.y, o[2] = t.d.z;
      } else {
        float *o = reinterpret_cast<float *>(out) + 3 * i;
        o[0] = t.f.x, o[1] = t.f.y, o[2] = t.f.z;
      }
    }
    return res;
  }

  if (mode == MODE_POLYFILL) {
    polyfill(dev, n, point, &attr, from, colours, kw, temps, map_mode);
    return nullptr;
  }

  // PLOTS and LABEL_PLOTS
  KWO_LONG psym = kw.psym_given ? kw.psym : p->psym;
  // A default symbol number of magnitude 9 or more is replaced by 0 with a message, and plotting
  // continues with lines alone. A different number given by PSYM is passed on as it stands.
  if (psym == p->psym && std::abs(psym) >= 9) {
    psym = 0;
    KWO_Message(KWO_M_PLOT_PSYMBAD, MSG_RET);
  }
  const double symscale = symbol_scale(dev, p, kw, psym);
  if (mode == MODE_LABEL) {
    KWO_PATH_SOURCE src;
    std::memset(&src, 0, sizeof src);
    src.x = col[0].d, src.y = col[1].d, src.z = col[2].d;
    src.sx = col[0].stride, src.sy = col[1].stride, src.sz = col[2].stride;
    src.n = n;
    kwo_dg::LabelSpacing spacing{kw.delta_given != 0, {kw.delta[0], kw.delta[1]}, kw.delta_n};
    kwo_dg::label_plots_draw(src, from, map_mode, &attr, colours, static_cast<int>(psym), symscale, spacing,
                             kw.excess);
    return nullptr;
  }
  // Without CONTINUE the first point starts a new line; with it, that point is joined to the last
  // one of the previous call.
  if (!kw.cont) g_saved_ok[0] = g_saved_ok[1] = false;
  // Symbol 0 draws lines only, a negative one draws symbols joined by lines, and a positive one
  // draws symbols alone.
  plot_points(n, point, from, &attr, colours, psym, symscale, map_mode, psym <= 0);
  return nullptr;
}

void plots(int argc, KWO_VARIABLE *argv[], char *argk) { vertex_engine(argc, argv, argk, MODE_PLOTS); }
void polyfill_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { vertex_engine(argc, argv, argk, MODE_POLYFILL); }
void label_plots(int argc, KWO_VARIABLE *argv[], char *argk) { vertex_engine(argc, argv, argk, MODE_LABEL); }
KWO_VARIABLE *convert_coord(int argc, KWO_VARIABLE *argv[], char *argk) {
  return vertex_engine(argc, argv, argk, MODE_CONVERT);
}

}  // namespace

namespace kwo_dg {

void draw_roi(int argc, KWO_VARIABLE *argv[], char *argk) { vertex_engine(argc, argv, argk, MODE_ROI); }

float default_z() { return g_default_z; }
void set_default_z(float z) { g_default_z = z; }

// Truncation toward zero into a LONG; out-of-range values are clamped and NaN is 0.
KWO_LONG trunc_long(double v) {
  // NaN is the one value that differs from itself. It must be caught first, because both range
  // tests are false for it and the cast would be undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<KWO_LONG>(v);
}

// Turns an image position or size into whole device units. is_position matters only for data
// coordinates, where a size must not include the offset of the axes; units applies only to device
// coordinates.
void image_coord(double x, double y, int is_position, int code, int units, double z, KWO_GR_ATTR *attr,
                 KWO_LONG *ix, KWO_LONG *iy) {
  if (code == KWO_COORD_IDEVICE) {
    *ix = trunc_long(x);
    *iy = trunc_long(y);
    return;
  }
  if (code == KWO_COORD_DATA || code == KWO_COORD_NORMAL) {
    KWO_GR_PT s, d;
    s.d = {x, y, z, 1.0};
    KWO_GraphConvertCoord(&s, code, &d, KWO_COORD_IDEVICE, 1, attr);
    KWO_LONG ox = 0, oy = 0;
    // A size is the distance from the converted data origin: if 0 lands on 64 and the value on
    // 320, the size is 256. On a logarithmic axis 0 has no logarithm, so the conversion puts the
    // first end of the axis range in its place.
    if (!is_position && code == KWO_COORD_DATA) {
      KWO_GR_PT o, od;
      o.d = {0.0, 0.0, 0.0, 1.0};
      KWO_GraphConvertCoord(&o, code, &od, KWO_COORD_IDEVICE, 1, attr);
      ox = od.i.x;
      oy = od.i.y;
    }
    *ix = d.i.x - ox;
    *iy = d.i.y - oy;
    return;
  }
  KWO_GR_DEVICE *dev = require_device();
  if (units == 0) {
    *ix = trunc_long(x);
    *iy = trunc_long(y);
    return;
  }
  // Lengths are in centimetres unless units is 3, which means inches: 2 inches at 40 units per cm
  // give 203.2, cut to 203.
  const float f = units == 3 ? 2.54f : 1.0f;
  *ix = trunc_long(static_cast<double>(dev->x_px_cm) * x * f);
  *iy = trunc_long(static_cast<double>(dev->y_px_cm) * y * f);
}

void register_coord_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  // The limit of three arguments matches the three-element args array in vertex_engine; raising
  // one means enlarging the other.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(convert_coord), "CONVERT_COORD", 1, 3, K, 0},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(label_plots), "LABEL_PLOTS", 1, 3, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(plots), "PLOTS", 1, 3, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(polyfill_rtn), "POLYFILL", 1, 3, K, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
