// RIEMANN: one step of a projection (image into one sinogram row) or a
// backprojection (the row smeared back into the image) along one angle, in
// place, by nearest sample, linear or cubic-convolution interpolation.
#include <cmath>
#include <cstring>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// Bits that combine in mode; with neither kLinear nor kCubic set, the nearest sample is used.
constexpr int kLinear = 1, kCubic = 2, kBack = 4;

// Zeroed before keyword processing, so an absent keyword leaves its given flag at 0 and
// riemann_pro supplies the default; only d is preset, to 1.
struct RiemannKw {
  int free_required;
  int mode;
  int center_given;
  float center;
  int cor_given;
  float cor[2];
  int cubic_given;
  float cubic;
  float d;
  int row_given;
  KWO_LONG row;
};

KWO_KWARRDESC g_cor_desc = {KWO_IM_OFF(RiemannKw, cor), 2, 2, 0};

// BACKPROJECT and BILINEAR share the mode field, each with its own bit. CUBIC has a value of its
// own, and riemann_pro adds its bit later.
KWO_KWDEF g_riemann_kw[] = {
    {"BACKPROJECT", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | KWO_KWF_ZERO | kBack), nullptr,
     KWO_IM_OFF(RiemannKw, mode)},
    {"BILINEAR", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | kLinear), nullptr, KWO_IM_OFF(RiemannKw, mode)},
    {"CENTER", TYP_FLOAT, 1, 0, KWO_IM_GIVEN(RiemannKw, center_given), KWO_IM_OFF(RiemannKw, center)},
    {"COR", TYP_FLOAT, 1, KWO_KWF_ARRAY, KWO_IM_GIVEN(RiemannKw, cor_given), reinterpret_cast<char *>(&g_cor_desc)},
    {"CUBIC", TYP_FLOAT, 1, 0, KWO_IM_GIVEN(RiemannKw, cubic_given), KWO_IM_OFF(RiemannKw, cubic)},
    {"D", TYP_FLOAT, 1, 0, nullptr, KWO_IM_OFF(RiemannKw, d)},
    {"ROW", TYP_LONG, 1, 0, KWO_IM_GIVEN(RiemannKw, row_given), KWO_IM_OFF(RiemannKw, row)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Adds one row P of n samples into the image B [nx, ny], or B into P.
void project_row(float *P, KWO_MEMINT n, float *B, KWO_MEMINT nx, KWO_MEMINT ny, float theta, float D, int mode,
                 float corx, float cory, float center, float a) {
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float step = c / D;
  const bool nearest = (mode & (kLinear | kCubic)) == 0;
  // The extra half turns the truncation below into rounding to the nearest sample.
  const float offset = nearest ? center + 0.5f : center;
  // Upper bound for idx that keeps the highest neighbour inside the row: idx + 1 for linear, idx +
  // 2 for cubic. Rows too short for the method give L <= 0 and nothing is transferred.
  const KWO_MEMINT L = (mode & kCubic) ? n - 2 : ((mode & kLinear) ? n - 1 : n);
  for (KWO_MEMINT v = 0; v < ny; v++) {
    // Row position of column 0; step then moves it one column at a time. With theta 0, D 1, corx 2
    // and center 2, nearest sampling gives t = 0.5, 1.5, 2.5, so column u meets sample u.
    float t = ((static_cast<float>(v) - cory) * s + (-corx) * c) / D + offset;
    for (KWO_MEMINT u = 0; u < nx; u++, t += step) {
      // Written as a negation so that NaN is skipped too. Negative positions must go before the
      // truncation, which would turn -0.3 into sample 0.
      if (!(t >= 0)) continue;
      const double td = std::trunc(static_cast<double>(t));
      // Compared as double before the integer conversion, since converting a value too large for
      // the integer type is undefined.
      if (td >= static_cast<double>(L)) continue;
      const KWO_MEMINT idx = static_cast<KWO_MEMINT>(td);
      const float f = t - static_cast<float>(idx);
      float &b = B[v * nx + u];
      switch (mode) {
        case 0:
          P[idx] += b;
          break;
        case kLinear:
          // The pixel is shared by distance: b = 8 at f = 0.25 adds 6 here and 2 to the next
          // sample.
          P[idx] += b - f * b;
          P[idx + 1] += f * b;
          break;
        case kCubic: {
          const float f2 = f * f, f3 = f2 * f;
          // The four weights sum to 1; with a = -1 and f = 0.5 they are -0.125, 0.625, 0.625,
          // -0.125. At idx 0 and at idx L - 1 the outer share is dropped, so border pixels do not
          // add their full value.
          if (idx > 0) P[idx - 1] += a * (f3 - 2 * f2 + f) * b;
          P[idx] += ((a + 2) * f3 - (a + 3) * f2 + 1) * b;
          P[idx + 1] += ((2 * a + 3) * f2 - (a + 2) * f3 - a * f) * b;
          if (idx < L - 1) P[idx + 2] += a * (f2 - f3) * b;
          break;
        }
        case kBack:
          b += P[idx];
          break;
        case kBack | kLinear:
          b += P[idx] + (P[idx + 1] - P[idx]) * f;
          break;
        default: {  // cubic backprojection
          // Before the first sample P[0] is repeated. No check is needed at the other end, because
          // idx < n - 2 here.
          const float pm = idx > 0 ? P[idx - 1] : P[0], p0 = P[idx], p1 = P[idx + 1], p2 = P[idx + 2];
          // The same cubic weights as in the projection, regrouped as a nested polynomial in f.
          b += p0 + f * (a * (pm - p1) +
                         f * (a * (2 * (p1 - pm) + p2 - p0) + 3 * (p1 - p0) + f * (a * (p0 + pm - p1 - p2) + 2 * (p0 - p1))));
          break;
        }
      }
    }
  }
}

void riemann_pro(int argc, KWO_VARIABLE *argv[], char *argk) {
  RiemannKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.d = 1.0f;
  KWO_VARIABLE *pargs[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_riemann_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *pv = pargs[0], *bv = pargs[1];
  KWO_MEMINT n = 0;
  for (int k = 0; k < 2; k++) {
    KWO_VARIABLE *v = pargs[k];
    if (!(v->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
    require_numeric(v, false);
    const int nd = v->value.arr->n_dim;
    // Without ROW the first argument must be a single row; with it, an array of two or more
    // dimensions.
    if (k == 0 && (kw.row_given ? nd < 2 : nd != 1)) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 1, KWO_VarName(v));
    if (k == 1 && nd != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(v));
  }
  n = pv->value.arr->dim[0];
  KWO_MEMINT row = 0;
  if (kw.row_given) {
    // Rows are counted across all higher dimensions: a [100, 20, 3] array accepts ROW 0 to 59.
    if (kw.row < 0 || kw.row >= pv->value.arr->n_elts / n)
      KWO_Message(KWO_M_BADARRSUB, MSG_LONGJMP, KWO_VarName(pv), "ROW");
    row = kw.row;
  }
  const float theta = static_cast<float>(KWO_DoubleScalar(pargs[2]));
  // project_row divides by D, so zero has to be stopped here.
  if (kw.d == 0 || !std::isfinite(kw.d)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "D");
  if (!std::isfinite(theta)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Angle");
  const KWO_MEMINT nx = bv->value.arr->dim[0], ny = bv->value.arr->dim[1];
  if (!kw.cor_given) {
    kw.cor[0] = static_cast<float>(nx) * 0.5f;
    kw.cor[1] = static_cast<float>(ny) * 0.5f;
  }
  if (!kw.center_given) kw.center = static_cast<float>(n) * 0.5f;
  int mode = kw.mode;
  float a = 0;
  // CUBIC = 0 leaves cubic off, a positive value selects a = -1, and a negative one is used as a
  // itself: -0.5 stays -0.5.
  if (kw.cubic_given && kw.cubic != 0) {
    mode |= kCubic;
    a = kw.cubic > 0 ? -1.0f : kw.cubic;
  }
  // project_row has no case for both bits; even a projection would land in its default branch,
  // which backprojects.
  if ((mode & kLinear) && (mode & kCubic)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // Both arrays are worked on in single precision. A receiving array of
  // another type is replaced by the FLOAT result, as the numerical routines
  // treat an in-place argument; the other one is only read.
  KWO_VARIABLE *recv = (mode & kBack) ? bv : pv;
  TmpGuard gp, gb;
  KWO_VARIABLE *pf = gp.keep(KWO_VarTypeConvert(pv, TYP_FLOAT), pv);
  KWO_VARIABLE *bf = gb.keep(KWO_VarTypeConvert(bv, TYP_FLOAT), bv);
  // Moved to the chosen row, so project_row sees just n samples starting at index 0.
  float *P = reinterpret_cast<float *>(pf->value.arr->data) + row * n;
  float *B = reinterpret_cast<float *>(bf->value.arr->data);
  project_row(P, n, B, nx, ny, theta, kw.d, mode, kw.cor[0], kw.cor[1], kw.center, a);
  TmpGuard &g = recv == pv ? gp : gb;
  // With a converted copy in g.v, the result is still only in that copy and has to be stored in
  // the receiver. Constants and temporaries are not overwritten.
  if (g.v && !(recv->flags & (VAR_CONSTANT | VAR_TEMPORARY))) {
    KWO_VARIABLE *t = g.v;
    // Cleared first, so the guard gives up the copy before it is passed on.
    g.v = nullptr;
    KWO_VarCopy(t, recv);
  }
}

}  // namespace

void kwo_image_register_riemann(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_OBSOLETE;
  // Exactly three arguments, so pargs[0] to pargs[2] are all filled when riemann_pro reads them.
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(riemann_pro), "RIEMANN", 3, 3, F, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
