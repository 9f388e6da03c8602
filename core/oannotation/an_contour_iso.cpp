// ISOCONTOUR: contours an array without any object. The values, geometry and
// level keywords are taken in as the contour object takes them, the levels are
// computed by the contour engine, and the vertices, connectivity, level
// values and interpolated auxiliary data are handed back as arrays.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "kwo/an_contour.h"
#include "mapproj/map_transform.h"
#include "kwo/geometry.h"
#include "kwo/registry.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/structs.h"
#include "kwo/values.h"

using namespace kwo_contour_og;

namespace {

struct IsoKw {
  int free_required;
  KWO_VARIABLE *aux_in, *aux_out, *label_interval, *label_show, *c_value;
  int double_given;
  KWO_LONG dbl;
  int fill_given;
  KWO_LONG fill;
  KWO_VARIABLE *geomx, *geomy, *geomz, *level_values, *map, *outconn_indices;
  int nlevels_given;
  KWO_LONG nlevels;
  KWO_VARIABLE *label_offsets, *label_polylines, *label_strings, *polygons;
};
#define IK(f) reinterpret_cast<char *>(offsetof(IsoKw, f))
#define IKS(f) reinterpret_cast<int *>(offsetof(IsoKw, f))
KWO_KWDEF g_iso_kw[] = {
    {"AUXDATA_IN", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(aux_in)},
    {"AUXDATA_OUT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(aux_out)},
    {"C_LABEL_INTERVAL", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(label_interval)},
    {"C_LABEL_SHOW", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(label_show)},
    {"C_VALUE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(c_value)},
    {"DOUBLE", TYP_LONG, 1, 0, IKS(double_given), IK(dbl)},
    {"FILL", TYP_LONG, 1, 0, IKS(fill_given), IK(fill)},
    {"GEOMX", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(geomx)},
    {"GEOMY", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(geomy)},
    {"GEOMZ", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(geomz)},
    {"LEVEL_VALUES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(level_values)},
    {"MAP_STRUCTURE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(map)},
    {"N_LEVELS", TYP_LONG, 1, 0, IKS(nlevels_given), IK(nlevels)},
    {"OUTCONN_INDICES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(outconn_indices)},
    {"OUT_LABEL_OFFSETS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(label_offsets)},
    {"OUT_LABEL_POLYLINES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(label_polylines)},
    {"OUT_LABEL_STRINGS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, IK(label_strings)},
    {"POLYGONS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, IK(polygons)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef IK
#undef IKS

bool given(const KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }
bool is_array(const KWO_VARIABLE *v) { return v && (v->flags & VAR_ARRAY); }
KWO_MEMINT count_of(const KWO_VARIABLE *v) { return is_array(v) ? v->value.arr->n_elts : 1; }

// A converted copy that is freed with the holder unless it is the input.
struct Converted {
  KWO_VARIABLE *in, *v;
  Converted(KWO_VARIABLE *x, int type) : in(x) {
    KWO_VARIABLE *a[1] = {x};
    v = x->type == type ? x : KWO_BasicTypeConversion(1, a, type);
  }
  ~Converted() {
    if (v && v != in && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
  }
  Converted(const Converted &) = delete;
  Converted &operator=(const Converted &) = delete;
  template <class T> const T *data() const {
    return reinterpret_cast<const T *>(is_array(v) ? v->value.arr->data : reinterpret_cast<const UCHAR *>(&v->value));
  }
};

// Keyword refusals of one call: the earlier one is printed as information,
// the last one raised at the end.
struct Refusals {
  bool error = false;
  KWO_MSG_ERRSTATE es{};
  template <class... A> void refuse(int code, A... args) {
    if (error) KWO_MessageThrowErrstate(MSG_INFO, &es);
    std::memset(&es, 0, sizeof es);
    KWO_MessageSyscode2(code, 0, 0, MSG_SUPPRESS, &es, args...);
    error = true;
  }
  void raise() {
    if (!error) return;
    error = false;
    KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
  }
};

// The temporary contour record: held data and geometry as doubles or floats
// by their precision, the level settings, and the level records.
struct IsoContour {
  int precision_data = 0, precision_geom = 0;
  int data_format = -1, geom_format = -1;
  int32_t dnx = 0, dny = 0, gnx = 0, gny = 0;
  std::vector<double> data_d, geom_d;
  std::vector<float> data_f, geom_f;
  std::vector<int32_t> polygons;
  bool has_polygons = false;
  double minval = -DBL_MAX, maxval = DBL_MAX;
  int nlevels = 6;
  bool nlevels_given = false, levels_given = false, fill = false;
  std::vector<double> c_value;
  std::vector<KWO_CONTOUR_LEVEL> levels;
};

template <class T> void store_as(const Converted &c, KWO_MEMINT n, std::vector<T> &out) {
  const T *p = c.data<T>();
  out.assign(p, p + n);
}

// Values taken in as data: shape, precision, range.
void take_data(IsoContour &k, KWO_VARIABLE *v, Refusals &r) {
  const int nd = is_array(v) ? v->value.arr->n_dim : 0;
  if (nd > 2) {
    r.refuse(KWO_M_ARRAY_ONLY1OR2DIM, "DATA_VALUES");
    return;
  }
  const KWO_MEMINT n = count_of(v);
  k.data_format = nd;
  k.dnx = static_cast<int32_t>(nd >= 1 ? v->value.arr->dim[0] : 1);
  k.dny = static_cast<int32_t>(nd == 2 ? v->value.arr->dim[1] : 1);
  Converted c(v, k.precision_data ? TYP_DOUBLE : TYP_FLOAT);
  double lo = INFINITY, hi = -INFINITY;
  auto scan = [&](double z) {
    if (std::isfinite(z)) {
      lo = std::fmin(lo, z);
      hi = std::fmax(hi, z);
    }
  };
  if (k.precision_data) {
    store_as(c, n, k.data_d);
    for (double z : k.data_d) scan(z);
  } else {
    store_as(c, n, k.data_f);
    for (float z : k.data_f) scan(z);
  }
  if (!(lo <= hi)) {
    lo = 0.0;
    hi = 1.0;
  }
  k.minval = lo;
  k.maxval = hi;
}

// Shape of a geometry value: code, nx, ny, whether it holds x, y and z.
void geom_dims(const KWO_VARIABLE *v, int &code, int32_t &nx, int32_t &ny, bool &xyz) {
  xyz = false;
  ny = 1;
  if (!is_array(v)) {
    code = 0;
    nx = 1;
    return;
  }
  const KWO_ARRAY *a = v->value.arr;
  if (a->dim[0] != 3 || a->n_dim == 1) {
    code = a->n_dim == 2 ? 2 : 1;
    nx = static_cast<int32_t>(a->n_dim <= 2 ? a->dim[0] : a->n_elts);
    ny = static_cast<int32_t>(a->n_dim == 2 ? a->dim[1] : 1);
    return;
  }
  xyz = true;
  if (a->n_dim == 3) {
    code = 4;
    nx = static_cast<int32_t>(a->dim[1]);
    ny = static_cast<int32_t>(a->dim[2]);
  } else {
    code = 3;
    nx = static_cast<int32_t>(a->n_elts / 3);
  }
}

// The consistency check of data and the x, y and z inputs.
bool check_dims(const IsoContour &k, KWO_VARIABLE *x, KWO_VARIABLE *y, KWO_VARIABLE *z, Refusals &r) {
  int g = -1;
  int32_t nx = 0, ny = 0;
  bool xyz;
  if (z) geom_dims(z, g, nx, ny, xyz);
  if (x && !is_array(x)) {
    r.refuse(KWO_M_KEYWORD_BADVAL, "GEOMX");
    return false;
  }
  if (y && !is_array(y)) {
    r.refuse(KWO_M_KEYWORD_BADVAL, "GEOMY");
    return false;
  }
  const int64_t h = x ? count_of(x) : 0, l = y ? count_of(y) : 0;
  if (k.data_format == 1 || k.data_format == 2) {
    const int64_t c = k.dnx, d = k.dny;
    if (g != -1 && g != 0 && static_cast<int64_t>(nx) * ny != c * d) {
      r.refuse(KWO_M_COUNT_MISMATCH, "GEOMZ", "DATA_VALUES");
      return false;
    }
    if (x && h != c * d && h != c) {
      r.refuse(KWO_M_COUNT_MISMATCH, "GEOMX", "DATA_VALUES");
      return false;
    }
    if (y && l != c * d && l != d) {
      r.refuse(KWO_M_COUNT_MISMATCH, "GEOMY", "DATA_VALUES");
      return false;
    }
    return true;
  }
  const int64_t f = g == 0 ? 0 : static_cast<int64_t>(nx) * ny, m = g == 0 ? 0 : nx, e = g == 0 ? 0 : ny;
  if (x && h != f && h != m) {
    r.refuse(KWO_M_COUNT_MISMATCH, "GEOMX", "GEOMZ");
    return false;
  }
  if (y && l != f && l != e) {
    r.refuse(KWO_M_COUNT_MISMATCH, "GEOMY", "GEOMZ");
    return false;
  }
  return true;
}

// Geometry held as doubles while it is assembled; stored by precision after.
void set_geom_z(IsoContour &k, std::vector<double> &geom, KWO_VARIABLE *z) {
  int code;
  int32_t nx, ny;
  bool xyz;
  geom_dims(z, code, nx, ny, xyz);
  if (code == 0) {  // a scalar without PLANAR removes the geometry
    geom.clear();
    k.geom_format = -1;
    return;
  }
  const int fmt = (code == 1 || code == 3) ? 3 : 4;
  if (fmt == 3) ny = 1;
  Converted c(z, TYP_DOUBLE);
  const double *p = c.data<double>();
  const int64_t nv = static_cast<int64_t>(nx) * ny;
  std::vector<double> out(static_cast<size_t>(3 * nv));
  const bool keep_xy = k.geom_format == fmt && k.gnx == nx && k.gny == ny && geom.size() == out.size();
  for (int64_t i = 0; i < nv; ++i) {
    if (xyz) {
      for (int q = 0; q < 3; ++q) out[static_cast<size_t>(3 * i + q)] = p[3 * i + q];
      continue;
    }
    out[static_cast<size_t>(3 * i + 2)] = p[i];
    out[static_cast<size_t>(3 * i)] = keep_xy ? geom[static_cast<size_t>(3 * i)] : static_cast<double>(i % nx);
    out[static_cast<size_t>(3 * i + 1)] = keep_xy ? geom[static_cast<size_t>(3 * i + 1)] : static_cast<double>(i / nx);
  }
  geom = std::move(out);
  k.geom_format = fmt;
  k.gnx = nx;
  k.gny = ny;
}

// GEOMX (component 0) or GEOMY (component 1) written into every vertex.
bool set_geom_xy(IsoContour &k, std::vector<double> &geom, KWO_VARIABLE *v, int comp, Refusals &r) {
  if (geom.empty() && (k.data_format == 1 || k.data_format == 2)) {
    k.geom_format = k.data_format == 1 ? 3 : 4;
    k.gnx = k.dnx;
    k.gny = k.data_format == 1 ? 1 : k.dny;
    const int64_t nv = static_cast<int64_t>(k.gnx) * k.gny;
    geom.resize(static_cast<size_t>(3 * nv));
    for (int64_t i = 0; i < nv; ++i) {
      geom[static_cast<size_t>(3 * i)] = static_cast<double>(i % k.gnx);
      geom[static_cast<size_t>(3 * i + 1)] = static_cast<double>(i / k.gnx);
      geom[static_cast<size_t>(3 * i + 2)] =
          k.precision_data ? k.data_d[static_cast<size_t>(i)] : k.data_f[static_cast<size_t>(i)];
    }
  }
  if (geom.empty()) {
    r.refuse(KWO_M_GR2_SURFNODATA, comp == 0 ? "GEOMX" : "GEOMY", "GEOMZ");
    return false;
  }
  Converted c(v, TYP_DOUBLE);
  const double *p = c.data<double>();
  const int64_t n = count_of(v), nx = k.gnx, ny = k.gny;
  int64_t at = 0;
  for (int64_t row = 0; row < ny; ++row) {
    for (int64_t col = 0; col < nx; ++col) {
      const int64_t i = row * nx + col;
      if (comp == 0) {
        geom[static_cast<size_t>(3 * i)] = p[at % n];
        ++at;
      } else {
        geom[static_cast<size_t>(3 * i + 1)] = p[(n == ny ? row : i) % n];
      }
    }
    if (comp == 0 && n == nx) at = 0;
  }
  return true;
}

// FILL, N_LEVELS and POLYGONS, in the order the contour applies them.
void take_levels(IsoContour &k, const IsoKw &kw, Refusals &r) {
  if (kw.fill_given) k.fill = kw.fill != 0;
  if (kw.nlevels_given) {
    k.nlevels_given = kw.nlevels >= 1;
    k.nlevels = kw.nlevels >= 1 ? kw.nlevels : 6;
  }
  if (given(kw.polygons)) {
    if (kw.polygons->flags & VAR_STRUCT) {
      r.refuse(KWO_M_NOTARRAY, "POLYGONS");
    } else if (is_array(kw.polygons)) {
      if (kw.polygons->value.arr->n_elts >= (KWO_MEMINT(1) << 31)) {
        r.refuse(KWO_M_NOMEMINT64, "POLYGONS");
      } else {
        Converted c(kw.polygons, TYP_LONG);
        store_as(c, count_of(kw.polygons), k.polygons);
        k.has_polygons = true;
      }
    } else if (kw.polygons->flags & VAR_NOT_SCALAR) {
      r.refuse(KWO_M_NOTARRAY, "POLYGONS");
    }
  }
}

// C_VALUE: explicit levels (a scalar 0 means automatic ones).
void take_c_value(IsoContour &k, const IsoKw &kw, Refusals &r) {
  if (given(kw.c_value)) {
    Converted c(kw.c_value, TYP_DOUBLE);
    const double *p = c.data<double>();
    const KWO_MEMINT n = count_of(kw.c_value);
    if (!is_array(kw.c_value) && p[0] == 0.0) {
      k.levels_given = false;
    } else {
      bool finite = true;
      for (KWO_MEMINT i = 0; i < n; ++i) finite = finite && std::isfinite(p[i]);
      if (!finite) {
        r.refuse(KWO_M_KEYWORD_BADVALUE, "C_VALUE", "Infinity or NaN");
      } else {
        k.c_value.assign(p, p + n);
        k.levels_given = true;
      }
    }
  }
}

// The label keywords are checked as the contour object checks them; labels
// themselves are not made here (no level label records yet).
void check_labels(const IsoKw &kw, Refusals &r) {
  if (given(kw.label_interval)) {
    Converted c(kw.label_interval, TYP_FLOAT);
    const float *p = c.data<float>();
    for (KWO_MEMINT i = 0; i < count_of(kw.label_interval); ++i)
      if (!std::isfinite(p[i])) {
        r.refuse(KWO_M_KEYWORD_BADVALUE, "C_LABEL_INTERVAL", "Infinity or NaN");
        break;
      }
  }
  if (given(kw.label_show)) Converted c(kw.label_show, TYP_BYTE);
}

void store(KWO_VARIABLE *out, KWO_VARIABLE *value) {
  if (!out || (out->flags & (VAR_TEMPORARY | VAR_CONSTANT))) {
    KWO_Deltmp(value);
    return;
  }
  KWO_VarCopy(value, out);
}

template <class T> T *make_vector(int type, KWO_MEMINT n, KWO_VARIABLE **v) {
  return reinterpret_cast<T *>(KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, v));
}

void store_long(KWO_VARIABLE *out, KWO_LONG value) {
  if (out) store(out, KWO_GettmpLong(value));
}

void store_zero_scalar(KWO_VARIABLE *out, int type) {
  if (!out) return;
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = static_cast<UCHAR>(type);
  std::memset(&t->value, 0, sizeof t->value);
  store(out, t);
}

// Replaces a level's coordinates by their projection through the map
// (lines as polylines, bands as polygons); z of the new points is the z of
// the first unprojected vertex. A level that falls off the map is emptied.
void project_level(KWO_CONTOUR_LEVEL &lv, KWO_VARIABLE *map, bool fill) {
  const int32_t polys = igContourCountEntries(lv.conn);
  const size_t nv = lv.coords.size() / 3;
  if (polys == 0 || nv == 0) {
    lv.coords.clear();
    lv.conn.clear();
    lv.polyCount = 0;
    return;
  }
  KWO_VARIABLE *pts, *conn, *out_conn = KWO_Gettmp();
  const KWO_MEMINT dims[2] = {3, static_cast<KWO_MEMINT>(nv)};
  auto *p = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, dims, KWO_ARR_INI_NOP, &pts));
  std::copy(lv.coords.begin(), lv.coords.end(), p);
  KWO_LONG *c = make_vector<KWO_LONG>(TYP_LONG, static_cast<KWO_MEMINT>(lv.conn.size()), &conn);
  std::copy(lv.conn.begin(), lv.conn.end(), c);
  struct Release {
    KWO_VARIABLE *v[4];
    ~Release() {
      for (KWO_VARIABLE *x : v)
        if (x && (x->flags & VAR_TEMPORARY)) KWO_Deltmp(x);
    }
  } rel{{pts, conn, out_conn, nullptr}};
  KWO_VARIABLE *argv[1] = {pts};
  KWO_VARIABLE *res = kwo::mapproj::MapProjectPolys(1, argv, map, fill ? 1 : 0, out_conn, conn, false, 3, false);
  rel.v[3] = res;
  const double z0 = lv.coords[2];
  lv.coords.clear();
  lv.conn.clear();
  lv.polyCount = 0;
  if (!res || !(res->flags & VAR_ARRAY) || !(out_conn->flags & VAR_ARRAY)) return;
  KWO_VARIABLE *rd = res->type == TYP_DOUBLE ? res : nullptr;
  if (!rd) return;
  const auto *xy = reinterpret_cast<const double *>(rd->value.arr->data);
  const KWO_MEMINT m = rd->value.arr->n_elts / 2;
  lv.coords.resize(static_cast<size_t>(3 * m));
  for (KWO_MEMINT i = 0; i < m; ++i) {
    lv.coords[static_cast<size_t>(3 * i)] = xy[2 * i];
    lv.coords[static_cast<size_t>(3 * i + 1)] = xy[2 * i + 1];
    lv.coords[static_cast<size_t>(3 * i + 2)] = z0;
  }
  Converted cc(out_conn, TYP_LONG);
  store_as(cc, count_of(out_conn), lv.conn);
  lv.polyCount = igContourCountEntries(lv.conn);
}

void iso_contour(int argc, KWO_VARIABLE *argv[], char *argk) {
  IsoKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_iso_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_VARIABLE *values = plain[0];
  KWO_VARIABLE *outverts = np > 1 ? plain[1] : nullptr;
  KWO_VARIABLE *outconn = np > 2 ? plain[2] : nullptr;
  KWO_VarEnsureSimple(values);
  if (!is_array(values)) KWO_MessageVE_NOTARRAY(values, MSG_LONGJMP);
  if (values->value.arr->n_elts >= (KWO_MEMINT(1) << 31)) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, KWO_VarName(values));
  store_long(outverts, 0);
  store_long(outconn, 0);

  IsoContour k;
  Refusals r;
  check_labels(kw, r);
  take_c_value(k, kw, r);
  k.precision_data = values->type == TYP_DOUBLE ? 1 : 0;
  if (kw.double_given) k.precision_data = kw.dbl != 0;
  take_data(k, values, r);
  KWO_VARIABLE *gx = given(kw.geomx) ? kw.geomx : nullptr, *gy = given(kw.geomy) ? kw.geomy : nullptr,
               *gz = given(kw.geomz) ? kw.geomz : nullptr;
  if (kw.double_given) k.precision_geom = kw.dbl != 0;
  else
    for (KWO_VARIABLE *g : {gx, gy, gz})
      if (g && g->type == TYP_DOUBLE) k.precision_geom = 1;
  std::vector<double> geom;
  if ((gx || gy || gz) && !r.error && check_dims(k, gx, gy, gz, r)) {
    if (gz) set_geom_z(k, geom, gz);
    if (gx && !set_geom_xy(k, geom, gx, 0, r)) geom.clear();
    if (gy && !geom.empty() && !set_geom_xy(k, geom, gy, 1, r)) geom.clear();
  }
  // MAP_STRUCTURE: a structure named "!MAP"; a scalar means none.
  KWO_VARIABLE *map = nullptr;
  if (given(kw.map) && (kw.map->flags & VAR_STRUCT)) {
    const char *name = KWO_StructDefName(kw.map->value.s.sdef);
    if (name && std::strcmp(name, "!MAP") == 0) map = kw.map;
    else r.refuse(KWO_M_CONF_STRUCT, "MAP_STRUCTURE", "!MAP");
  } else if (given(kw.map) && (kw.map->flags & VAR_NOT_SCALAR)) {
    r.refuse(KWO_M_STRUC_REQ, KWO_VarName(kw.map));
  }
  take_levels(k, kw, r);
  r.raise();
  if (!geom.empty()) {
    if (k.precision_geom) k.geom_d = std::move(geom);
    else k.geom_f.assign(geom.begin(), geom.end());
  } else {
    k.geom_format = -1;
  }

  // Input view of the record (data first, else the geometry's z).
  KWO_CONTOUR_INPUT in;
  if (k.data_format == 1 || k.data_format == 2) {
    in.vformat = k.data_format;
    in.vf = k.precision_data ? nullptr : k.data_f.data();
    in.vd = k.precision_data ? k.data_d.data() : nullptr;
    in.n = k.dnx;
    in.m = k.data_format == 2 ? k.dny : 1;
  } else {
    return;  // a scalar holds nothing to contour
  }
  if (k.geom_format == 3 || k.geom_format == 4) {
    in.gformat = k.geom_format;
    in.gf = k.precision_geom ? nullptr : k.geom_f.data();
    in.gd = k.precision_geom ? k.geom_d.data() : nullptr;
  } else {
    in.gformat = in.vformat;
    in.gf = in.vf;
    in.gd = in.vd;
    k.precision_geom = k.precision_data;
  }
  if (k.has_polygons) {
    in.poly = k.polygons.data();
    in.npoly = static_cast<int32_t>(k.polygons.size());
    if (in.vformat == 1) {
      KWO_MEMINT npolys = 0;
      std::vector<KWO_LONG> copy(k.polygons.begin(), k.polygons.end());
      if (!KWO_GrPolyMakeConnArrValid(copy.data(), static_cast<KWO_MEMINT>(copy.size()), in.n, &npolys, 1)) return;
    }
  }
  in.minval = k.minval;
  in.maxval = k.maxval;
  const int precision_graph = (k.precision_data || k.precision_geom || map) ? 1 : 0;

  std::vector<double> values_used =
      igContourLevelValues(k.levels_given, k.c_value, k.nlevels_given, k.nlevels, k.minval, k.maxval);
  k.nlevels = static_cast<int>(values_used.size());
  if (k.nlevels == 0) return;
  igContourComputeAll(k.levels, in, values_used, k.fill);
  const int L = k.fill ? k.nlevels - 1 : k.nlevels;
  if (map)
    for (int i = 0; i < L; ++i) project_level(k.levels[static_cast<size_t>(i)], map, k.fill);

  int64_t V = 0, C = 0;
  for (int i = 0; i < L; ++i) {
    const KWO_CONTOUR_LEVEL &lv = k.levels[static_cast<size_t>(i)];
    const int64_t cc = static_cast<int64_t>(lv.coords.size() / 3);
    if (cc > 0) {
      V += cc;
      C += static_cast<int64_t>(lv.conn.size());
    }
  }
  if (V <= 0 || C <= 0) V = C = 0;

  if (kw.level_values) {
    KWO_VARIABLE *t;
    double *p = make_vector<double>(TYP_DOUBLE, k.nlevels, &t);
    for (int i = 0; i < k.nlevels; ++i) p[i] = k.levels[static_cast<size_t>(i)].low;
    // The unassigned last element of a fill answers the top bound.
    if (k.fill && k.nlevels >= 2) p[k.nlevels - 1] = k.levels[static_cast<size_t>(k.nlevels - 2)].high;
    if (k.fill && k.nlevels == 1) p[0] = values_used[0];
    store(kw.level_values, t);
  }
  // Per level: its vertex offset and its part of the output list.
  std::vector<int32_t> out_conn;
  std::vector<int64_t> first(static_cast<size_t>(L), 0), lastidx(static_cast<size_t>(L), 0);
  std::vector<int64_t> vbase(static_cast<size_t>(L), 0);
  int64_t base = 0;
  for (int i = 0; i < L; ++i) {
    const KWO_CONTOUR_LEVEL &lv = k.levels[static_cast<size_t>(i)];
    vbase[static_cast<size_t>(i)] = base;
    const int64_t cc = static_cast<int64_t>(lv.coords.size() / 3);
    if (cc <= 0 || V == 0) continue;
    const size_t start = out_conn.size();
    const size_t len = lv.conn.size();
    for (size_t j = 0; j < len;) {
      const int32_t n = lv.conn[j];
      if (n < 0) {
        out_conn.push_back(-1);
        break;
      }
      if (j + 1 + static_cast<size_t>(n) > len) break;
      out_conn.push_back(n);
      for (int32_t q = 0; q < n; ++q)
        out_conn.push_back(static_cast<int32_t>(lv.conn[j + 1 + static_cast<size_t>(q)] + base));
      j += 1 + static_cast<size_t>(n);
    }
    if (out_conn.size() > start) {
      first[static_cast<size_t>(i)] = static_cast<int64_t>(start);
      lastidx[static_cast<size_t>(i)] = static_cast<int64_t>(out_conn.size()) - 1;
    }
    base += cc;
  }
  if (kw.outconn_indices) {
    KWO_VARIABLE *t;
    KWO_LONG *p = make_vector<KWO_LONG>(TYP_LONG, 2 * static_cast<KWO_MEMINT>(L), &t);
    for (int i = 0; i < L; ++i) {
      p[2 * i] = static_cast<KWO_LONG>(first[static_cast<size_t>(i)]);
      p[2 * i + 1] = static_cast<KWO_LONG>(lastidx[static_cast<size_t>(i)]);
    }
    store(kw.outconn_indices, t);
  }
  auto label_outputs = [&]() {
    // No label records exist yet: every label output answers its empty form.
    if (kw.label_polylines) store_long(kw.label_polylines, -1);
    if (kw.label_offsets) {
      KWO_VARIABLE *t;
      make_vector<float>(TYP_FLOAT, 1, &t);
      store(kw.label_offsets, t);
    }
    if (kw.label_strings) {
      KWO_VARIABLE *t;
      KWO_MakeTempVector(TYP_STRING, 1, KWO_ARR_INI_ZERO, &t);
      store(kw.label_strings, t);
    }
  };
  if (V == 0) {
    if (outverts) {
      KWO_VARIABLE *t;
      make_vector<float>(TYP_FLOAT, 3, &t);
      store(outverts, t);
    }
    if (outconn) {
      KWO_VARIABLE *t;
      make_vector<KWO_LONG>(TYP_LONG, 1, &t)[0] = -1;
      store(outconn, t);
    }
    return;
  }
  // Auxiliary data is checked before any output is made so that a refusal
  // leaves Outverts and Outconn as zero scalars.
  const bool aux_in = given(kw.aux_in), aux_out = kw.aux_out != nullptr;
  int64_t K = 0;
  if (aux_in || aux_out) {
    int code = 0;
    if (aux_in != aux_out) code = KWO_M_ICAUXINOUT;
    else {
      store_zero_scalar(kw.aux_out, TYP_FLOAT);
      const KWO_ARRAY *va = values->value.arr;
      const KWO_ARRAY *a = is_array(kw.aux_in) ? kw.aux_in->value.arr : nullptr;
      if (a && a->n_dim == va->n_dim && std::equal(va->dim, va->dim + va->n_dim, a->dim)) K = 1;
      else if (a && a->n_dim == va->n_dim + 1 && std::equal(va->dim, va->dim + va->n_dim, a->dim + 1)) K = a->dim[0];
      else code = KWO_M_ICBADAUXDIM;
    }
    if (code) {
      store_zero_scalar(outverts, precision_graph ? TYP_DOUBLE : TYP_FLOAT);
      store_long(outconn, 0);
      KWO_Message(code, MSG_LONGJMP);
    }
  }
  if (outverts) {
    KWO_VARIABLE *t;
    const KWO_MEMINT dims[2] = {3, static_cast<KWO_MEMINT>(V)};
    char *d = KWO_MakeTempArray(precision_graph ? TYP_DOUBLE : TYP_FLOAT, V == 1 ? 1 : 2, dims, KWO_ARR_INI_NOP, &t);
    int64_t at = 0;
    for (int i = 0; i < L; ++i)
      for (double c : k.levels[static_cast<size_t>(i)].coords) {
        if (precision_graph) reinterpret_cast<double *>(d)[at++] = c;
        else reinterpret_cast<float *>(d)[at++] = static_cast<float>(c);
      }
    store(outverts, t);
  }
  if (outconn) {
    KWO_VARIABLE *t;
    KWO_LONG *p = make_vector<KWO_LONG>(TYP_LONG, static_cast<KWO_MEMINT>(out_conn.size()), &t);
    std::copy(out_conn.begin(), out_conn.end(), p);
    store(outconn, t);
  }
  if (aux_in && aux_out) {
    Converted a(kw.aux_in, TYP_FLOAT);
    const float *A = a.data<float>();
    KWO_VARIABLE *t;
    const KWO_MEMINT dims[2] = {static_cast<KWO_MEMINT>(K), static_cast<KWO_MEMINT>(V)};
    auto *o = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &t));
    int64_t at = 0;
    // Projected levels may hold more vertices than keys: those get NaN.
    for (int i = 0; i < L; ++i) {
      const KWO_CONTOUR_LEVEL &lv = k.levels[static_cast<size_t>(i)];
      const size_t nc = lv.coords.size() / 3;
      for (size_t j = 0; j < nc; ++j, ++at) {
        if (j >= lv.vertices.size()) {
          for (int64_t q = 0; q < K; ++q) o[at * K + q] = NAN;
          continue;
        }
        const KWO_CONTOUR_VERTEX &key = lv.vertices[j];
        const auto tf = static_cast<float>(key.fraction);
        for (int64_t q = 0; q < K; ++q) {
          const float fa = A[K * key.first + q], fb = A[K * key.second + q];
          o[at * K + q] = fa + tf * (fb - fa);
        }
      }
    }
    store(kw.aux_out, t);
  }
  label_outputs();
}

}  // namespace

void an_contour_init() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(iso_contour), "ISOCONTOUR", 1, 3, K | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
