// Support of the grid plots (CONTOUR, SURFACE, SHADE_SURF, POLYSHADE): the
// argument check, data ranges, the three-axis set-up with its data-to-device
// matrix, the clip rectangle and the grid-to-device point transform.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plot_int.h"

namespace {

// Dimensions without leading dimensions of size 1.
void real_dims(const KWO_VARIABLE *v, int *nd, KWO_MEMINT dims[8]) {
  const KWO_ARRAY *a = v->value.arr;
  int k = 0;
  while (k < a->n_dim - 1 && a->dim[k] == 1) ++k;
  *nd = 0;
  for (int i = k; i < a->n_dim; ++i) dims[(*nd)++] = a->dim[i];
}

double value_at(const void *data, int dbl, KWO_MEMINT i) {
  return dbl ? static_cast<const double *>(data)[i] : static_cast<const float *>(data)[i];
}

// Index range of the smallest and largest qualifying element.
bool data_minmax(const void *data, int dbl, KWO_MEMINT n, bool limits, KWO_MEMINT *imin, KWO_MEMINT *imax) {
  const KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  bool any = false;
  *imin = *imax = 0;
  double lo = 0, hi = 0;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    const double v = value_at(data, dbl, i);
    if (!std::isfinite(v)) continue;
    if (limits && ((s->max_given && v > s->max_value) || (s->min_given && v < s->min_value))) continue;
    if (!any || v < lo) lo = v, *imin = i;
    if (!any || v > hi) hi = v, *imax = i;
    any = true;
  }
  return any;
}

double interp(const void *v, int dbl, KWO_MEMINT n, double idx) {
  if (n <= 1) return value_at(v, dbl, 0);
  KWO_MEMINT i = static_cast<KWO_MEMINT>(std::trunc(idx));
  i = std::max<KWO_MEMINT>(0, std::min<KWO_MEMINT>(i, n - 2));
  const double f = idx - static_cast<double>(i);
  const double a = value_at(v, dbl, i);
  if (f == 0) return a;
  return a + f * (value_at(v, dbl, i + 1) - a);
}

double bilinear(const void *v, int dbl, KWO_MEMINT nx, KWO_MEMINT ny, double xi, double yi) {
  KWO_MEMINT i = static_cast<KWO_MEMINT>(std::trunc(xi)), j = static_cast<KWO_MEMINT>(std::trunc(yi));
  i = std::max<KWO_MEMINT>(0, std::min<KWO_MEMINT>(i, std::max<KWO_MEMINT>(nx - 2, 0)));
  j = std::max<KWO_MEMINT>(0, std::min<KWO_MEMINT>(j, std::max<KWO_MEMINT>(ny - 2, 0)));
  const double fx = nx > 1 ? xi - static_cast<double>(i) : 0, fy = ny > 1 ? yi - static_cast<double>(j) : 0;
  auto at = [&](KWO_MEMINT a, KWO_MEMINT b) { return value_at(v, dbl, b * nx + a); };
  const double r0 = fx == 0 ? at(i, j) : at(i, j) + fx * (at(i + 1, j) - at(i, j));
  if (fy == 0) return r0;
  const double r1 = fx == 0 ? at(i, j + 1) : at(i, j + 1) + fx * (at(i + 1, j + 1) - at(i, j + 1));
  return r0 + fy * (r1 - r0);
}

}  // namespace

void KWO_GraphGridArgs(int argc, KWO_VARIABLE *argv[], KWO_GR_GRID_ARGS *rec, int irregular, int dbl) {
  if ((argc != 1 && argc != 3) || (irregular && argc != 3)) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  for (int i = 0; i < argc; ++i)
    if (!(argv[i]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(argv[i], MSG_LONGJMP);
  const int type = dbl ? TYP_DOUBLE : TYP_FLOAT;
  rec->dbl = dbl ? 1 : 0;
  rec->zvar = argv[0];
  rec->xvar = argc == 3 ? argv[1] : nullptr;
  rec->yvar = argc == 3 ? argv[2] : nullptr;
  KWO_MEMINT zd[8], xd[8], yd[8];
  int znd, xnd = 0, ynd = 0;
  real_dims(argv[0], &znd, zd);
  rec->n = argv[0]->value.arr->n_elts;
  if (irregular) {
    if (argv[1]->value.arr->n_elts != rec->n || argv[2]->value.arr->n_elts != rec->n)
      KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    rec->nx = static_cast<KWO_LONG>(std::min<KWO_MEMINT>(rec->n, 2147483647));
    rec->ny = 1;
    rec->zdims = 1;
    rec->xkind = rec->ykind = 1;
  } else {
    if (znd != 2 || zd[0] < 2 || zd[1] < 2)
      KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(argv[0]));
    if (zd[0] > 2147483647 || zd[1] > 2147483647) KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    rec->nx = static_cast<KWO_LONG>(zd[0]);
    rec->ny = static_cast<KWO_LONG>(zd[1]);
    rec->zdims = 2;
    rec->xkind = rec->ykind = 0;
    if (argc == 3) {
      real_dims(argv[1], &xnd, xd);
      real_dims(argv[2], &ynd, yd);
      const KWO_MEMINT nxy = zd[0] * zd[1];
      if (xnd == 1 && xd[0] == zd[0]) rec->xkind = 1;
      else if (argv[1]->value.arr->n_elts == nxy && xnd == 2 && xd[0] == zd[0]) rec->xkind = 2;
      if (ynd == 1 && yd[0] == zd[1]) rec->ykind = 1;
      else if (argv[2]->value.arr->n_elts == nxy && ynd == 2 && yd[0] == zd[0]) rec->ykind = 2;
      if (!rec->xkind || !rec->ykind) KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    }
  }
  rec->z = rec->temps.conv(argv[0], type)->value.arr->data;
  if (argc == 3) {
    rec->x = rec->temps.conv(argv[1], type)->value.arr->data;
    rec->y = rec->temps.conv(argv[2], type)->value.arr->data;
  } else {
    rec->x = rec->y = nullptr;
  }
}

void KWO_GraphDataMinMax(KWO_VARIABLE *array, char **min_elt, char **max_elt) {
  KWO_ARRAY *a = array->value.arr;
  const int dbl = array->type == TYP_DOUBLE;
  KWO_MEMINT i0, i1;
  data_minmax(a->data, dbl, a->n_elts, true, &i0, &i1);
  const size_t es = dbl ? sizeof(double) : sizeof(float);
  *min_elt = reinterpret_cast<char *>(a->data) + es * static_cast<size_t>(i0);
  *max_elt = reinterpret_cast<char *>(a->data) + es * static_cast<size_t>(i1);
}

void KWO_GraphSetClip(int noclip, int clip_given, const double clip[6], int coord, KWO_GR_ATTR *attr) {
  if (noclip) {
    attr->clip = nullptr;
    return;
  }
  if (!clip_given) return;
  static KWO_LONG rect[6];
  for (int k = 0; k < 2; ++k) {
    KWO_GR_PT s, d;
    s.d = {clip[2 * k], clip[2 * k + 1], clip[4 + k], 1.0};
    KWO_GraphConvertCoord(&s, coord, &d, KWO_COORD_IDEVICE, 1, attr);
    rect[2 * k] = d.i.x;
    rect[2 * k + 1] = d.i.y;
  }
  rect[4] = static_cast<KWO_LONG>(clip[4]);
  rect[5] = static_cast<KWO_LONG>(clip[5]);
  attr->clip = rect;
}

void KWO_GraphAxes3D(KWO_GR_GRID *rec, int box, KWO_GR_ATTR *attr, int mode) {
  KWO_PLOT_STATE &s = *KWO_PlotStateAddr();
  KWO_PLOT_AXIS *ax[3] = {&s.axes[0], &s.axes[1], &s.axes[2]};
  int zrow = 6;
  if (s.axis_pos < 0) ax[2]->a.style |= KWO_AXIS_SUPPRESS;
  else if (s.axis_pos >= 1 && s.axis_pos <= 4) zrow = s.axis_pos + 3;
  int levels[3] = {1, 1, 1}, given[3] = {0, 0, 0}, units[3] = {0, 0, 0};
  const bool lego = (s.s_options & KWO_SURF_LEGO) != 0;
  if (mode != 2) {
    for (int k = mode == 3 ? 2 : 0; k < 3; ++k) {
      KWO_AXIS &a = ax[k]->a;
      if (a.range[0] != a.range[1]) {
        a.crange[0] = a.range[0];
        a.crange[1] = a.range[1];
      } else {
        const void *data = k == 0 ? rec->x : k == 1 ? rec->y : rec->z;
        KWO_MEMINT n = k == 2 ? rec->n
                              : (k == 0 ? (rec->xkind == 2 ? static_cast<KWO_MEMINT>(rec->nx) * rec->ny : rec->nx)
                                        : (rec->ykind == 2 ? static_cast<KWO_MEMINT>(rec->nx) * rec->ny : rec->ny));
        if (k < 2 && rec->zdims == 1) n = rec->n;
        double lo, hi;
        if (data) {
          KWO_MEMINT i0, i1;
          data_minmax(data, rec->dbl, n, k == 2, &i0, &i1);
          lo = value_at(data, rec->dbl, i0);
          hi = value_at(data, rec->dbl, i1);
          if (lo == hi) hi = lo + 1;
          if (k == 2 && s.s_skirt_given) {
            lo = std::min(lo, s.s_skirt);
            hi = std::max(hi, s.s_skirt);
          }
        } else {
          lo = 0;
          hi = static_cast<double>(lego ? n : n - 1);
        }
        a.crange[0] = lo;
        a.crange[1] = hi;
      }
      levels[k] = KWO_AxisTickUnitLevels(ax[k], k, 1, &given[k]);
      units[k] = KWO_AxisParseUnit(ax[k], k, 0);
      KWO_AxisComputeTicks(ax[k], k, 0, 0, given[k], units[k]);
      if (k == 1 && (s.options & KWO_PLOT_ISOTROPIC)) KWO_PlotIsotropic();
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      levels[k] = KWO_AxisTickUnitLevels(ax[k], k, 0, &given[k]);
      units[k] = KWO_AxisParseUnit(ax[k], k, 0);
    }
  }
  if (mode == 0 || mode == 2) {
    KWO_GR_ATTR keep = s.attr;
    s.attr = *attr;
    KWO_AxisDrawLevels(ax[0], 0, 0, box, levels[0], given[0], units[0]);
    KWO_AxisDrawLevels(ax[1], 1, 1, box, levels[1], given[1], units[1]);
    KWO_AxisDrawLevels(ax[2], 2, zrow, 0, levels[2], given[2], units[2]);
    s.attr = keep;
  }
  if (mode != 2 && attr->t) {
    KWO_GR_DEVICE *dev = s.dev ? s.dev : kwo_dg::require_device();
    const double *t = attr->t;
    const double D[4] = {static_cast<double>(dev->x_vsize), static_cast<double>(dev->y_vsize), 1.0, 1.0};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        // (T S)[r][c]: S scales column c < 3 by S[1] of that axis; column 3
        // collects the offsets.
        double v;
        if (c < 3) {
          v = t[4 * r + c] * ax[c]->a.s[1];
        } else {
          v = t[4 * r + 3];
          for (int k = 0; k < 3; ++k) v += t[4 * r + k] * ax[k]->a.s[0];
        }
        rec->m[4 * r + c] = D[r] * v;
      }
  }
}

void KWO_GraphGridToDevice(KWO_GR_GRID *grid, const double point[3], KWO_GR_PT *out, KWO_GR_ATTR *attr,
                           int to_device) {
  double x = point[0], y = point[1], z = point[2];
  if (grid->nx || grid->ny) {
    const KWO_MEMINT nx = grid->nx, ny = grid->ny;
    const double xi = x, yi = y;
    if (grid->ykind == 1) y = interp(grid->y, grid->dbl, ny, yi);
    else if (grid->ykind == 2) y = bilinear(grid->y, grid->dbl, nx, ny, xi, yi);
    if (grid->xkind == 1) x = interp(grid->x, grid->dbl, nx, xi);
    else if (grid->xkind == 2) x = bilinear(grid->x, grid->dbl, nx, ny, xi, yi);
  }
  if (to_device) {
    KWO_PLOT_STATE &s = *KWO_PlotStateAddr();
    double v[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      const KWO_AXIS &a = s.axes[k].a;
      if (a.type == 1) v[k] = v[k] > 0 ? std::log10(v[k]) : a.crange[0];
    }
    if (!attr || !attr->t) {
      KWO_GR_DEVICE *dev = s.dev ? s.dev : kwo_dg::require_device();
      for (int k = 0; k < 3; ++k) v[k] = s.axes[k].a.s[0] + s.axes[k].a.s[1] * v[k];
      x = v[0] * dev->x_vsize;
      y = v[1] * dev->y_vsize;
      z = v[2];
    } else {
      const double *m = grid->m;
      const double xp = m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + m[3];
      const double yp = m[4] * v[0] + m[5] * v[1] + m[6] * v[2] + m[7];
      const double zp = m[8] * v[0] + m[9] * v[1] + m[10] * v[2] + m[11];
      const double w = m[12] * v[0] + m[13] * v[1] + m[14] * v[2] + m[15];
      if (w == 1.0) {
        x = xp, y = yp, z = zp;
      } else {
        if (w == 0.0) KWO_Message(KWO_M_BAD_PERSPECTIVE, MSG_LONGJMP);
        x = xp / w, y = yp / w, z = zp / w;
      }
    }
  }
  if (grid->dbl) {
    out->d = {x, y, z, 1.0};
  } else {
    out->f = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f};
  }
}
