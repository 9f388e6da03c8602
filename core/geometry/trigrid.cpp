// TRIGRID: values at scattered points onto a regular or explicitly listed
// grid, through a planar triangulation (linear or quintic fill, optional
// extrapolation, optional map projection) or a spherical one (smooth
// spherical interpolation). The grid description and work arrays live in a
// context record of the call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/geometry_int.h"
#include "kwo/mapproj.h"
#include "geometry/grid_int.h"
#include "geometry/sphinterp.h"

using namespace kwo_geometry;

namespace {

// Fills a two-dimensional grid from scattered values, for two entry points that differ only in the
// clip routine and record they pass on. Keywords land in one struct; grid turns them and the
// converted arguments into a GridCtx, and the planar or spherical branch then writes through its
// res pointer into a new array or the caller's INPUT. The order matters: the computation type
// decides the conversions, QHPARS overrides keywords before they are read, and bounds come before
// spacing and size. Guards own the temporaries the context points into, so they must outlive the
// fill.
struct GridKw {
  int free_required;
  KWO_LONG degrees;
  KWO_VARIABLE *extrapolate;
  KWO_VARIABLE *input;
  KWO_VARIABLE *map;
  int max_given;
  double max_value;
  int min_given;
  double min_value;
  int missing_given;
  double missing;
  int nx_given;
  KWO_LONG nx;
  int ny_given;
  KWO_LONG ny;
  KWO_VARIABLE *qhpars;
  KWO_LONG quintic;
  KWO_LONG rectangular;
  KWO_VARIABLE *sphere;
  KWO_LONG wrap;
  KWO_VARIABLE *xgrid;
  KWO_VARIABLE *xout;
  KWO_VARIABLE *ygrid;
  KWO_VARIABLE *yout;
};

// The value entries also record whether the keyword was given, so that an explicit zero can be
// told from an absent keyword. The flag entries have no such record and read as zero when absent.
#define GK_IN(name, field) {name, 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(GridKw, field)}
#define GK_OUT(name, field) {name, 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(GridKw, field)}
#define GK_FLAG(name, field) {name, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(GridKw, field)}
#define GK_VAL(name, type, given, field) {name, type, 1, 0, KWO_GEO_GIVEN(GridKw, given), KWO_GEO_OFF(GridKw, field)}
// Entries stand in name order and end with a null name. QUINTIC and SMOOTH write the same field,
// so either one selects the quintic fill.
KWO_KWDEF g_grid_kw[] = {GK_FLAG("DEGREES", degrees),
                         GK_IN("EXTRAPOLATE", extrapolate),
                         GK_OUT("INPUT", input),
                         GK_IN("MAP", map),
                         GK_VAL("MAX_VALUE", TYP_DOUBLE, max_given, max_value),
                         GK_VAL("MIN_VALUE", TYP_DOUBLE, min_given, min_value),
                         GK_VAL("MISSING", TYP_DOUBLE, missing_given, missing),
                         GK_VAL("NX", TYP_LONG, nx_given, nx),
                         GK_VAL("NY", TYP_LONG, ny_given, ny),
                         GK_IN("QHPARS", qhpars),
                         GK_FLAG("QUINTIC", quintic),
                         GK_FLAG("RECTANGULAR", rectangular),
                         GK_FLAG("SMOOTH", quintic),
                         GK_IN("SPHERE", sphere),
                         GK_FLAG("WRAP", wrap),
                         GK_OUT("XGRID", xgrid),
                         GK_IN("XOUT", xout),
                         GK_OUT("YGRID", ygrid),
                         GK_IN("YOUT", yout),
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef GK_IN
#undef GK_OUT
#undef GK_FLAG
#undef GK_VAL

bool is_floating(int t) { return t == TYP_FLOAT || t == TYP_DOUBLE || t == TYP_COMPLEX || t == TYP_DCOMPLEX; }
bool is_complex(int t) { return t == TYP_COMPLEX || t == TYP_DCOMPLEX; }

// The throw keeps the noreturn promise should the message call ever come back.
[[noreturn]] void too_few(KWO_VARIABLE *v) {
  KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(v));
  throw 0;
}

// An array keyword converted to DOUBLE (a guard owns the temporary).
const double *double_array(KWO_VARIABLE *v, TmpGuard &g, KWO_MEMINT *n) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_DOUBLE);
  // The guard takes a converted copy only. When v is already DOUBLE the result points into the
  // caller's own data; otherwise it is valid just as long as the guard lives.
  if (c != v) g.v = c;
  *n = c->value.arr->n_elts;
  return reinterpret_cast<const double *>(c->value.arr->data);
}

KWO_VARIABLE *grid(int argc, KWO_VARIABLE *argv[], char *argk, KWO_GRID_MAP_CLIP clip, void *map_record) {
  GridKw kw;
  // Fields without a zero flag, such as missing and nx, would otherwise hold garbage when their
  // keyword is absent.
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_grid_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  const bool sphere = kw.sphere != nullptr;
  GridCtx g;
  if (kw.map) {
    // A null clip routine means the map path is not available to this caller, so MAP is refused
    // instead of ignored.
    if (!clip) KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, "Gridding onto a map projection");
    TmpGuard mg;
    KWO_MEMINT nm;
    const double *m = double_array(kw.map, mg, &nm);
    if (nm != 4) KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, "MAP", 4);
    // The four values are copied because the converted temporary goes away with mg at the end of
    // this block.
    std::copy(m, m + 4, g.map);
    g.map_on = true;
    g.map_clip = clip;
    g.map_record = map_record;
  }
  // INPUT: a 2-D floating array that receives the grid.
  KWO_VARIABLE *input = kw.input;
  if (input) {
    if (!(input->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(input, MSG_LONGJMP);
    if (input->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(input));
  }
  // Positional arguments and the computation type.
  for (int i = 0; i < np; i++) {
    if (!(pargs[i]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(pargs[i], MSG_LONGJMP);
    // Node numbers are held in 32-bit integers further down, so no argument may have 2^31 elements
    // or more.
    if (pargs[i]->value.arr->n_elts >= (static_cast<KWO_MEMINT>(1) << 31))
      KWO_MessageVE_NOMEMINT64(pargs[i], MSG_LONGJMP);
  }
  int c;
  if (sphere || g.map_on) {
    c = TYP_DOUBLE;
  } else {
    // The type starts from INPUT, else from the third argument, and DOUBLE coordinates widen it.
    // FLOAT coordinates with integer values give FLOAT; DOUBLE coordinates with COMPLEX values
    // give DCOMPLEX.
    c = input ? input->type : (np > 2 ? pargs[2]->type : static_cast<int>(TYP_FLOAT));
    if (input && !is_floating(c)) KWO_Message(KWO_M_ARRAY_BADTYPE, MSG_LONGJMP);
    if ((np > 0 && pargs[0]->type == TYP_DOUBLE) || (np > 1 && pargs[1]->type == TYP_DOUBLE))
      c = is_complex(c) ? TYP_DCOMPLEX : TYP_DOUBLE;
    else if (!is_floating(c))
      c = TYP_FLOAT;
  }
  // The fill writes straight into INPUT, so its type must match exactly. A FLOAT INPUT with DOUBLE
  // coordinates fails here, as does any INPUT other than DOUBLE on the sphere or a map.
  if (input && c != input->type) KWO_Message(KWO_M_ARRAY_BADTYPE, MSG_LONGJMP);
  g.ctype = c;
  TmpGuard conv[6];
  KWO_VARIABLE *a[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < np; i++) {
    int t = TYP_DOUBLE;
    // Argument 3 is the triangle list in the planar call. In the spherical call argument 2 holds
    // the limits, and since c is DOUBLE there, the next rule still yields doubles.
    if (!sphere && i == 3) t = TYP_LONG;
    if (i == 2) t = c;
    a[i] = KWO_VarTypeConvert(pargs[i], t);
    if (a[i] != pargs[i]) conv[i].v = a[i];
  }
  auto dptr = [&a](int i) { return reinterpret_cast<const double *>(a[i]->value.arr->data); };
  auto count = [&a](int i) { return a[i]->value.arr->n_elts; };

  // QHPARS.
  double qh[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const bool has_qh = kw.qhpars != nullptr;
  TmpGuard qg;
  if (has_qh) {
    KWO_MEMINT nq;
    const double *q = double_array(kw.qhpars, qg, &nq);
    // A shorter QHPARS leaves the remaining slots at zero, and elements past the ninth are
    // ignored.
    for (KWO_MEMINT i = 0; i < nq && i < 9; i++) qh[i] = q[i];
    kw.nx_given = kw.ny_given = 1;
    // The value is clamped before the cast because converting a double outside the integer range
    // is undefined. An NX or NY below 1 is refused later, unless INPUT or XOUT and YOUT set the
    // size.
    kw.nx = static_cast<KWO_LONG>(std::clamp(std::trunc(qh[2]), -2147483648.0, 2147483647.0));
    kw.ny = static_cast<KWO_LONG>(std::clamp(std::trunc(qh[3]), -2147483648.0, 2147483647.0));
    if (qh[7] != 0) kw.quintic = 1;
    kw.missing = qh[8];
    // A zero in this slot counts as no missing value.
    kw.missing_given = qh[8] != 0 || std::isnan(qh[8]);
  }
  // Extrapolation switches the quintic on, which ensures grid_quintic_prepare has run before
  // grid_extrapolate is reached.
  if (kw.extrapolate) kw.quintic = 1;
  g.quintic = kw.quintic != 0 && !sphere;
  if (g.quintic && is_complex(c)) KWO_Message(KWO_M_GRID_NOCMPSMOOTH, MSG_LONGJMP);
  // The spherical branch takes no part in value limits or the quintic fill, so those keywords have
  // no effect there.
  g.has_min = kw.min_given && !sphere;
  g.has_max = kw.max_given && !sphere;
  g.vmin = kw.min_value;
  g.vmax = kw.max_value;
  g.has_missing = kw.missing_given != 0;
  g.missing = kw.missing;

  // Nodes and triangles.
  std::vector<KWO_LONG> rect_tri;
  SphMesh sm{};
  const double *F = nullptr;
  int gs_arg = 4, lim_arg = 5;
  if (sphere) {
    gs_arg = 1;
    lim_arg = 2;
    if (np < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    KWO_ARRAY *desc = nullptr;
    auto *xyz = static_cast<const double *>(KWO_StructGetTagAddress(kw.sphere, "XYZ", TYP_DOUBLE, 0, &desc));
    if (!desc) too_few(kw.sphere);
    const KWO_MEMINT n = desc->n_elts / 3;
    if (count(0) < n) too_few(pargs[0]);
    auto *iend = static_cast<const KWO_LONG *>(KWO_StructGetTagAddress(kw.sphere, "IEND", TYP_LONG, n, &desc));
    // IEND holds the running end of each node's neighbour list, so its last entry is the length
    // IADJ must have. The loop below needs the ends never to fall: 3, 6, 9 passes, while 3, 2, 9
    // fails at the second node.
    const KWO_MEMINT need = n > 0 ? std::max<KWO_LONG>(iend[n - 1], 0) : 0;
    KWO_ARRAY *adesc = nullptr;
    auto *iadj = static_cast<const KWO_LONG *>(KWO_StructGetTagAddress(kw.sphere, "IADJ", TYP_LONG, need, &adesc));
    // The lists must stay inside IADJ and name nodes 1..N (or 0).
    KWO_LONG prev = 0;
    for (KWO_MEMINT k = 0; k < n; k++) {
      if (iend[k] < prev || iend[k] > need) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
      prev = iend[k];
    }
    for (KWO_MEMINT j = 0; j < need; j++)
      if (iadj[j] < 0 || iadj[j] > n) KWO_Message(KWO_M_SPHERTRIANGFAIL, MSG_LONGJMP);
    // XYZ is laid out as all x, then all y, then all z, n values each.
    sm = SphMesh{static_cast<int32_t>(n), xyz, xyz + n, xyz + 2 * n, iadj, iend};
    F = dptr(0);
  } else {
    if (np < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    const KWO_MEMINT n = count(0);
    if (count(1) != n || count(2) != n) KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    g.X = dptr(0);
    g.Y = dptr(1);
    g.Z = a[2]->value.arr->data;
    g.N = n;
    if (kw.rectangular) {
      if (pargs[0]->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(pargs[0]));
      // Each cell of the node array is split along one diagonal into two triangles. With G = 3 and
      // R = 2, the first cell gives 0,1,4 and 0,4,3; WRAP adds a cell joining the last column to
      // the first, giving 2,0,3 and 2,3,5.
      const KWO_MEMINT G = pargs[0]->value.arr->dim[0], R = pargs[0]->value.arr->dim[1];
      const KWO_MEMINT W = kw.wrap ? 1 : 0;
      for (KWO_MEMINT r = 0; r + 1 < R; r++)
        for (KWO_MEMINT k = 0; k <= G - 2 + W; k++) {
          const KWO_LONG p = static_cast<KWO_LONG>(r * G + k);
          const KWO_LONG q = static_cast<KWO_LONG>(k == G - 1 ? r * G : r * G + k + 1);
          const KWO_LONG gg = static_cast<KWO_LONG>(G);
          rect_tri.insert(rect_tri.end(), {p, q, q + gg, p, q + gg, p + gg});
        }
      // The vector lives at function level and must not grow after this point, since the context
      // keeps a bare pointer into it.
      g.tri = rect_tri.data();
      g.T = static_cast<KWO_MEMINT>(rect_tri.size() / 3);
    } else {
      if (np < 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
      const KWO_MEMINT nt = count(3);
      if (nt < 3 || nt % 3 != 0) KWO_Message(KWO_M_GRID_BADTRIDIM, MSG_LONGJMP);
      g.tri = reinterpret_cast<const KWO_LONG *>(a[3]->value.arr->data);
      g.T = nt / 3;
      // The list comes from the caller, so each entry is checked against the node count before the
      // fill uses it as an index.
      for (KWO_MEMINT i = 0; i < nt; i++)
        if (g.tri[i] < 0 || g.tri[i] >= n) KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, "Triangles argument");
    }
  }

  // Grid geometry.
  KWO_MEMINT nx = 0, ny = 0;
  if (input) {
    nx = input->value.arr->dim[0];
    ny = input->value.arr->dim[1];
  }
  TmpGuard xog, yog;
  KWO_MEMINT xcount = 0, ycount = 0;
  const bool explicit_grid = kw.xout || kw.yout;
  if (explicit_grid) {
    if (sphere) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "SPHERE and XOUT/YOUT");
    if (!kw.xout || !kw.yout) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    g.xout = double_array(kw.xout, xog, &xcount);
    if (xcount < 2) too_few(kw.xout);
    g.yout = double_array(kw.yout, yog, &ycount);
    if (ycount < 2) too_few(kw.yout);
    // Taking the smaller and larger of the two end elements lets the lists run in descending order
    // as well.
    g.x0 = std::min(g.xout[0], g.xout[xcount - 1]);
    g.x1 = std::max(g.xout[0], g.xout[xcount - 1]);
    g.y0 = std::min(g.yout[0], g.yout[ycount - 1]);
    g.y1 = std::max(g.yout[0], g.yout[ycount - 1]);
    // NX and NY can shorten the explicit lists but not extend them: with five XOUT values, NX = 3
    // uses three and NX = 8 still uses five.
    if (kw.nx_given && kw.nx >= 1 && kw.nx < xcount) xcount = kw.nx;
    if (kw.ny_given && kw.ny >= 1 && kw.ny < ycount) ycount = kw.ny;
    if (!input) {
      nx = xcount;
      ny = ycount;
    }
  }
  const bool has_limits = np > lim_arg;
  if (!explicit_grid) {
    if (has_limits) {
      if (count(lim_arg) < 4) too_few(pargs[lim_arg]);
      const double *L = dptr(lim_arg);
      g.x0 = L[0];
      g.y0 = L[1];
      g.x1 = L[2];
      g.y1 = L[3];
      // The negated comparisons also reject NaN limits.
      if (!(g.x0 < g.x1) || !(g.y0 < g.y1)) KWO_Message(KWO_M_GRID_COORDBNDS, MSG_LONGJMP);
    } else {
      bool any = false;
      for (KWO_MEMINT i = 0; i < g.N; i++) {
        // Nodes that node_ok turns down do not stretch the bounds.
        if (!g.node_ok(i)) continue;
        if (!any) {
          g.x0 = g.x1 = g.X[i];
          g.y0 = g.y1 = g.Y[i];
          any = true;
        } else {
          g.x0 = std::min(g.x0, g.X[i]);
          g.x1 = std::max(g.x1, g.X[i]);
          g.y0 = std::min(g.y0, g.Y[i]);
          g.y1 = std::max(g.y1, g.Y[i]);
        }
      }
      // A start point replaces the lower corner alone; the upper one stays at the nodes' maximum.
      // A start at or beyond it fails the next check.
      if (has_qh && qh[4] != 0) {
        g.x0 = qh[5];
        g.y0 = qh[6];
      }
    }
    if (!(g.x1 - g.x0 > 0) || !(g.y1 - g.y0 > 0))
      KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, has_qh ? "START" : "Bounds");
    double dx = 0, dy = 0;
    if (has_qh) {
      dx = qh[0];
      dy = qh[1];
    } else if (np > gs_arg) {
      if (count(gs_arg) < 2) too_few(pargs[gs_arg]);
      dx = dptr(gs_arg)[0];
      dy = dptr(gs_arg)[1];
      if (dx < 0 || dy < 0) KWO_Message(KWO_M_GRID_SPMUSTBEPOS, MSG_LONGJMP);
    }
    const double wx = g.x1 - g.x0, wy = g.y1 - g.y0;
    // A zero spacing is derived from the width. For bounds 0 to 10 it is 0.2 without NX, 1 with NX
    // = 11, and the full 10 with NX = 1, which also avoids dividing by zero.
    if (dx == 0) dx = !kw.nx_given ? wx / 50 : (kw.nx >= 2 ? wx / (kw.nx - 1) : wx);
    if (dy == 0) dy = !kw.ny_given ? wy / 50 : (kw.ny >= 2 ? wy / (kw.ny - 1) : wy);
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy))
      KWO_Message(KWO_M_GRID_SPMUSTBEPOS, MSG_LONGJMP);
    g.dx = dx;
    g.dy = dy;
    if (!input) {
      // The count includes both ends and rounds up so the grid covers the bounds. Width 10 at
      // spacing 4 gives a ratio of 2.5 and four points, 0, 4, 8 and 12; a remainder under 1e-5 is
      // taken as rounding noise and adds no point.
      auto size_of = [](double r) -> KWO_MEMINT {
        if (!(r < 1e15)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Bounds");
        const double f = std::floor(r);
        return static_cast<KWO_MEMINT>(f) + (r - f < 1e-5 ? 1 : 2);
      };
      nx = kw.nx_given ? kw.nx : size_of(wx / dx);
      ny = kw.ny_given ? kw.ny : size_of(wy / dy);
      // The upper bounds move to the last grid line. Without caller limits they get a small
      // margin, 5e-5 for a width of 10; explicit limits are kept free of it.
      const double eps = has_limits ? 0.0 : 5e-6 * std::max(wx, wy);
      g.x1 = g.x0 + static_cast<double>(nx - 1) * dx + eps;
      g.y1 = g.y0 + static_cast<double>(ny - 1) * dy + eps;
    }
    g.tx = 1e-5 * dx;
    g.ty = 1e-5 * dy;
  }
  g.nx = nx;
  g.ny = ny;
  // INPUT may differ in size from the explicit lists, so the fill covers just the part both have.
  g.ncols = explicit_grid ? std::min(nx, xcount) : nx;
  g.nrows = explicit_grid ? std::min(ny, ycount) : ny;

  // The result.
  KWO_VARIABLE *res = nullptr;
  TmpGuard rg;
  if (input) {
    g.res = input->value.arr->data;
  } else {
    if (nx <= 0 || ny <= 0) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
    const KWO_MEMINT dims[2] = {nx, ny};
    // With MISSING given the new array is left uninitialised, so the fill has to write all of it.
    // Otherwise untouched elements read as zero.
    g.res = reinterpret_cast<UCHAR *>(
        KWO_MakeTempArray(c, 2, dims, g.has_missing ? KWO_ARR_INI_NOP : KWO_ARR_INI_ZERO, &res));
    rg.v = res;
  }
  // XGRID / YGRID in the units of the call.
  KWO_VARIABLE *xgv = nullptr, *ygv = nullptr;
  TmpGuard xgg, ygg;
  const bool dbl = c == TYP_DOUBLE || c == TYP_DCOMPLEX;
  auto axis = [&](KWO_VARIABLE *to, KWO_MEMINT n, const double *out, double o, double d, KWO_VARIABLE **v,
                  TmpGuard &gd) {
    if (!to || n <= 0) return;
    char *p = KWO_MakeTempVector(dbl ? TYP_DOUBLE : TYP_FLOAT, n, KWO_ARR_INI_NOP, v);
    gd.v = *v;
    for (KWO_MEMINT i = 0; i < n; i++) {
      const double val = out ? out[i] : o + static_cast<double>(i) * d;
      if (dbl) reinterpret_cast<double *>(p)[i] = val;
      else reinterpret_cast<float *>(p)[i] = static_cast<float>(val);
    }
  };
  // The axes are built before the spherical branch scales the geometry to radians, so they come
  // out in degrees when DEGREES is set.
  axis(kw.xgrid, explicit_grid ? std::min(nx, xcount) : nx, g.xout, g.x0, g.dx, &xgv, xgg);
  axis(kw.ygrid, explicit_grid ? std::min(ny, ycount) : ny, g.yout, g.y0, g.dy, &ygv, ygg);

  if (sphere) {
    if (kw.degrees) {
      const double r = 0.017453292519943295;
      g.x0 *= r;
      g.y0 *= r;
      g.x1 *= r;
      g.y1 *= r;
      g.dx *= r;
      g.dy *= r;
    }
    auto *out = reinterpret_cast<double *>(g.res);
    // Points that cannot be interpolated keep this value. Without MISSING they keep the zero of a
    // new array or what INPUT held before.
    if (g.has_missing)
      for (KWO_MEMINT i = 0; i < nx * ny; i++) out[i] = g.missing;
    // Node gradients; a node whose estimate fails keeps a zero gradient.
    std::vector<double> grad(3 * static_cast<size_t>(sm.n), 0.0);
    for (int32_t k = 1; k <= sm.n; k++) {
      double gk[3];
      // Node numbers start at 1, while the gradients are packed from 0 in threes.
      if (sph_gradient(sm, k, F, gk) >= 0) std::copy(gk, gk + 3, grad.begin() + 3 * (k - 1));
    }
    // This is passed by address and not reset between points, so splitting the scan would need a
    // separate copy for each part.
    int32_t ist = 1;
    for (KWO_MEMINT j = 0; j < ny; j++)
      for (KWO_MEMINT i = 0; i < nx; i++) {
        double v;
        // The second grid coordinate goes in before the first.
        if (sph_interpolate(sm, g.y0 + static_cast<double>(j) * g.dy, g.x0 + static_cast<double>(i) * g.dx, F,
                            grad.data(), &ist, &v) >= 0)
          out[j * nx + i] = v;
      }
  } else {
    // Preparation must come before the triangles, and extrapolation works on the grid they have
    // filled.
    if (g.quintic) grid_quintic_prepare(g);
    grid_triangles(g);
    if (kw.extrapolate) {
      if (!(kw.extrapolate->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(kw.extrapolate, MSG_LONGJMP);
      TmpGuard eg;
      KWO_VARIABLE *e = KWO_VarTypeConvert(kw.extrapolate, TYP_LONG);
      if (e != kw.extrapolate) eg.v = e;
      const auto *list = reinterpret_cast<const KWO_LONG *>(e->value.arr->data);
      const KWO_MEMINT ne = e->value.arr->n_elts;
      // The listed nodes are checked in full before extrapolation starts.
      for (KWO_MEMINT i = 0; i < ne; i++)
        if (list[i] < 0 || list[i] >= g.N) KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, "EXTRAPOLATE");
      grid_extrapolate(g, list, ne);
    }
  }

  if (xgv) {
    // The guard gives the vector up before the copy, so it is not released a second time on exit.
    xgg.v = nullptr;
    KWO_VarCopy(xgv, kw.xgrid);
  }
  if (ygv) {
    ygg.v = nullptr;
    KWO_VarCopy(ygv, kw.ygrid);
  }
  if (input) {
    // INPUT already holds the grid and stays with the caller, so the function value is a separate
    // copy.
    KWO_VARIABLE *copy = KWO_Gettmp();
    KWO_VarCopy(input, copy);
    return copy;
  }
  // Ownership passes to the caller; without this the guard would free the array being returned.
  rg.v = nullptr;
  return res;
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_grid(int argc, KWO_VARIABLE *argv[], char *argk) {
  return grid(argc, argv, argk, KWO_MapClipLines, nullptr);
}

extern "C" KWO_VARIABLE *KWO_GridWithMapClipper(int argc, KWO_VARIABLE *argv[], char *argk, KWO_GRID_MAP_CLIP clip,
                                                void *map_record) {
  return grid(argc, argv, argk, clip, map_record);
}
