// The contour record shared by ISOCONTOUR and the contour object.
#include "an_contour_rec.h"

#include <algorithm>
#include <cstddef>

#include "kwo.h"
#include "kwo/geometry.h"
#include "kwo/mapproj.h"
#include "kwo/structs.h"

namespace kwo_contour_og {

namespace {
// Validates contour arguments into a ContourRecord, computes its levels and packs them into output
// variables. Data is taken first, because default geometry and the level range come from it;
// geometry is edited in a separate vector of doubles. record_input then exposes the record's own
// vectors as raw pointers, so those vectors must stay put until record_compute has used them.
// Levels may next be projected through a map. record_output merges the per-level vertex and
// connectivity lists into one numbering, and the three output functions turn that summary into
// variables.
template <class T> T *make_vector(int type, KWO_MEMINT n, KWO_VARIABLE **v) {
  return reinterpret_cast<T *>(KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, v));
}
}  // namespace

// Values taken in as data: shape, precision, range.
void take_data(ContourRecord &k, KWO_VARIABLE *v, Refusals &r) {
  // A scalar gives 0 here, and that 0 becomes data_format, which record_input later rejects as
  // nothing to contour.
  const int nd = is_array(v) ? v->value.arr->n_dim : 0;
  if (nd > 2) {
    r.refuse(KWO_M_ARRAY_ONLY1OR2DIM, "DATA_VALUES");
    return;
  }
  const KWO_MEMINT n = count_of(v);
  k.data_format = nd;
  k.dnx = static_cast<int32_t>(nd >= 1 ? v->value.arr->dim[0] : 1);
  k.dny = static_cast<int32_t>(nd == 2 ? v->value.arr->dim[1] : 1);
  // precision_data must be settled before this call: it picks both the conversion type and which
  // of data_d and data_f is filled, and later readers choose the vector by the same flag.
  Converted c(v, k.precision_data ? TYP_DOUBLE : TYP_FLOAT);
  double lo = INFINITY, hi = -INFINITY;
  auto scan = [&](double z) {
    // NaN and infinities stay in the stored data but are kept out of the range; one infinity would
    // otherwise make the range unusable for automatic levels.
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
  // With no finite value lo is still +infinity and hi -infinity, so the test fails and the range
  // becomes 0 to 1.
  if (!(lo <= hi)) {
    lo = 0.0;
    hi = 1.0;
  }
  k.minval = lo;
  k.maxval = hi;
}

// Shape of a geometry value: code, nx, ny, whether it holds x, y and z.
void geom_dims(const KWO_VARIABLE *v, int &code, int32_t &nx, int32_t &ny, bool &xyz) {
  // Codes: 0 scalar, 1 flat list of z, 2 grid of z, 3 list of xyz vertices, 4 grid of xyz
  // vertices. A leading dimension of 3 means xyz except in a plain vector: [3, 10] is ten
  // vertices, [3, 4, 5] a 4 by 5 grid of them, while [3] is three z values.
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
    // More than two dimensions without a leading 3 are flattened to one list, so [4, 5, 6] gives
    // nx = 120 and ny = 1.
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
bool check_dims(const ContourRecord &k, KWO_VARIABLE *x, KWO_VARIABLE *y, KWO_VARIABLE *z, Refusals &r) {
  // -1 means no z was passed, which is distinct from 0, a scalar z.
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
  // An array x or y may hold one value per vertex or one per column (x) or row (y). For 4 by 3
  // data, x may have 12 or 4 elements and y 12 or 3.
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
  // With scalar data the z input alone sets the shape. geom_dims reports a scalar z as 1 by 1, so
  // its sizes are forced to 0 here; a missing z already has them at 0. Either way no x or y can
  // match, and it is refused.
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
void set_geom_z(ContourRecord &k, std::vector<double> &geom, KWO_VARIABLE *z) {
  int code;
  int32_t nx, ny;
  bool xyz;
  geom_dims(z, code, nx, ny, xyz);
  if (code == 0) {  // a scalar without PLANAR removes the geometry
    geom.clear();
    k.geom_format = -1;
    return;
  }
  // The four shape codes reduce to two stored formats: 3 for a vertex list, 4 for a grid.
  const int fmt = (code == 1 || code == 3) ? 3 : 4;
  if (fmt == 3) ny = 1;
  Converted c(z, TYP_DOUBLE);
  const double *p = c.data<double>();
  const int64_t nv = static_cast<int64_t>(nx) * ny;
  std::vector<double> out(static_cast<size_t>(3 * nv));
  // When only z changes and the shape is the same, x and y set earlier survive; otherwise they
  // fall back to column and row indices. With nx = 4, vertex 6 gets x = 2 and y = 1.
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
bool set_geom_xy(ContourRecord &k, std::vector<double> &geom, KWO_VARIABLE *v, int comp, Refusals &r) {
  // With no geometry yet, the data itself supplies one: column and row indices as x and y, and the
  // data value as z. The caller's component then overwrites its share.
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
  // The running index restarts at each row when x has one value per column, and runs on through
  // the grid when it has one per vertex.
  int64_t at = 0;
  for (int64_t row = 0; row < ny; ++row) {
    for (int64_t col = 0; col < nx; ++col) {
      const int64_t i = row * nx + col;
      if (comp == 0) {
        geom[static_cast<size_t>(3 * i)] = p[at % n];
        ++at;
      } else {
        // One value per row is looked up by row, a full set by vertex. With nx = 4 and ny = 3,
        // vertex 6 reads p[1] from a 3-element y and p[6] from a 12-element one.
        geom[static_cast<size_t>(3 * i + 1)] = p[(n == ny ? row : i) % n];
      }
    }
    if (comp == 0 && n == nx) at = 0;
  }
  return true;
}


void apply_geometry(ContourRecord &k, std::vector<double> &geom, KWO_VARIABLE *x, KWO_VARIABLE *y, KWO_VARIABLE *z,
                    Refusals &r) {
  // z goes first because it creates or replaces the vertices whose x and y the next steps
  // overwrite.
  if (z) set_geom_z(k, geom, z);
  if (x && !set_geom_xy(k, geom, x, 0, r)) geom.clear();
  if (y && !geom.empty() && !set_geom_xy(k, geom, y, 1, r)) geom.clear();
}

// POLYGONS: a LONG copy; a plain scalar leaves the list as it is.
void take_polygons(ContourRecord &k, KWO_VARIABLE *polygons, Refusals &r) {
  if (given(polygons)) {
    if (polygons->flags & VAR_STRUCT) {
      r.refuse(KWO_M_NOTARRAY, "POLYGONS");
    } else if (is_array(polygons)) {
      // The list's size is later held in an int32_t (npoly), so counts of 2^31 or more are refused
      // before anything is converted.
      if (polygons->value.arr->n_elts >= (KWO_MEMINT(1) << 31)) {
        r.refuse(KWO_M_NOMEMINT64, "POLYGONS");
      } else {
        Converted c(polygons, TYP_LONG);
        store_as(c, count_of(polygons), k.polygons);
        k.has_polygons = true;
      }
    } else if (polygons->flags & VAR_NOT_SCALAR) {
      r.refuse(KWO_M_NOTARRAY, "POLYGONS");
    }
  }
}


// C_VALUE: explicit levels (a scalar 0 means automatic ones).
void take_c_value(ContourRecord &k, KWO_VARIABLE *c_value, Refusals &r) {
  if (given(c_value)) {
    Converted c(c_value, TYP_DOUBLE);
    const double *p = c.data<double>();
    const KWO_MEMINT n = count_of(c_value);
    // Only a true scalar 0 switches back to automatic levels; a one-element array holding 0 is an
    // explicit level at 0.
    if (!is_array(c_value) && p[0] == 0.0) {
      k.levels_given = false;
    } else {
      bool finite = true;
      for (KWO_MEMINT i = 0; i < n; ++i) finite = finite && std::isfinite(p[i]);
      // One non-finite value refuses the whole list, and the levels held before stay in force.
      if (!finite) {
        r.refuse(KWO_M_KEYWORD_BADVALUE, "C_VALUE", "Infinity or NaN");
      } else {
        k.c_value.assign(p, p + n);
        k.levels_given = true;
      }
    }
  }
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
  // Frees the temporaries on every return below. The result's slot starts null and is filled after
  // the call; the flag test skips anything that is not a temporary.
  struct Release {
    KWO_VARIABLE *v[4];
    ~Release() {
      for (KWO_VARIABLE *x : v)
        if (x && (x->flags & VAR_TEMPORARY)) KWO_Deltmp(x);
    }
  } rel{{pts, conn, out_conn, nullptr}};
  KWO_VARIABLE *argv[1] = {pts};
  KWO_VARIABLE *res = KWO_MapProjectPolys(1, argv, map, fill ? 1 : 0, out_conn, conn, 0, 3);
  rel.v[3] = res;
  // Read before the clear: the projected points come back as x, y pairs, and this z is put back on
  // each of them.
  const double z0 = lv.coords[2];
  lv.coords.clear();
  lv.conn.clear();
  lv.polyCount = 0;
  // The level is already empty at this point, so a failed or empty projection simply returns.
  if (!res || !(res->flags & VAR_ARRAY) || !(out_conn->flags & VAR_ARRAY)) return;
  KWO_VARIABLE *rd = res->type == TYP_DOUBLE ? res : nullptr;
  if (!rd) return;
  const auto *xy = reinterpret_cast<const double *>(rd->value.arr->data);
  // Clipping and splitting at map edges can change the number of points, so the count comes from
  // the result, not from nv.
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

// Returns the map only if it is a structure named !MAP, otherwise null, which callers treat as no
// projection. An unnamed structure is refused too, as is an array.
KWO_VARIABLE *take_map(KWO_VARIABLE *map, Refusals &r) {
  if (given(map) && (map->flags & VAR_STRUCT)) {
    const char *name = KWO_StructDefName(map->value.s.sdef);
    if (name && std::strcmp(name, "!MAP") == 0) return map;
    r.refuse(KWO_M_CONF_STRUCT, "MAP_STRUCTURE", "!MAP");
  } else if (given(map) && (map->flags & VAR_NOT_SCALAR)) {
    r.refuse(KWO_M_STRUC_REQ, KWO_VarName(map));
  }
  return nullptr;
}

// Fills a view whose pointers lead into k's vectors, so k must outlive it and those vectors must
// not be resized meanwhile. For values and geometry alike, one of the float and double pointers is
// set and the other null, according to the precision flags.
bool record_input(ContourRecord &k, KWO_CONTOUR_INPUT &in) {
  in = KWO_CONTOUR_INPUT{};
  if (k.data_format == 1 || k.data_format == 2) {
    in.vformat = k.data_format;
    in.vf = k.precision_data ? nullptr : k.data_f.data();
    in.vd = k.precision_data ? k.data_d.data() : nullptr;
    in.n = k.dnx;
    in.m = k.data_format == 2 ? k.dny : 1;
  } else {
    return false;  // a scalar holds nothing to contour
  }
  if (k.geom_format == 3 || k.geom_format == 4) {
    in.gformat = k.geom_format;
    in.gf = k.precision_geom ? nullptr : k.geom_f.data();
    in.gd = k.precision_geom ? k.geom_d.data() : nullptr;
  } else {
    // Without geometry of its own the data doubles as the geometry, so precision_geom has to
    // follow precision_data to describe the pointers set here.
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
      // The check takes a writable pointer, so it runs on a copy and the record's list stays as
      // given. It is made for vector data, where the indices must fall within the n vertices.
      std::vector<KWO_LONG> copy(k.polygons.begin(), k.polygons.end());
      if (!KWO_GrPolyMakeConnArrValid(copy.data(), static_cast<KWO_MEMINT>(copy.size()), in.n, &npolys, 1))
        return false;
    }
  }
  in.minval = k.minval;
  in.maxval = k.maxval;
  return true;
}

// Returns false when there are no level values, with the old levels already dropped. nlevels is
// overwritten with the count really used.
bool record_compute(ContourRecord &k, const KWO_CONTOUR_INPUT &in, KWO_VARIABLE *map, std::vector<double> &values) {
  values = igContourLevelValues(k.levels_given, k.c_value, k.nlevels_given, k.nlevels, k.minval, k.maxval);
  k.nlevels = static_cast<int>(values.size());
  k.levels.clear();
  if (k.nlevels == 0) return false;
  igContourComputeAll(k.levels, in, values, k.fill);
  // Bands lie between neighbouring values, so four values give three bands but four lines; only
  // these records are projected.
  const int L = k.fill ? k.nlevels - 1 : k.nlevels;
  if (map)
    for (int i = 0; i < L; ++i) project_level(k.levels[static_cast<size_t>(i)], map, k.fill);
  return true;
}

// Joins the levels into one connectivity list. first and last are inclusive positions in it; a
// level that adds nothing keeps 0 and 0. Two levels of two vertices, each with conn 2, 0, 1, give
// 2, 0, 1, 2, 2, 3, with ranges 0 to 2 and 3 to 5.
void record_output(const std::vector<KWO_CONTOUR_LEVEL> &levels, int L, ContourOutput &o) {
  o = ContourOutput{};
  o.L = std::max(0, std::min(L, static_cast<int>(levels.size())));
  L = o.L;
  for (int i = 0; i < L; ++i) {
    const KWO_CONTOUR_LEVEL &lv = levels[static_cast<size_t>(i)];
    const int64_t cc = static_cast<int64_t>(lv.coords.size() / 3);
    if (cc > 0) {
      o.V += cc;
      o.C += static_cast<int64_t>(lv.conn.size());
    }
  }
  if (o.V <= 0 || o.C <= 0) o.V = o.C = 0;
  o.first.assign(static_cast<size_t>(L), 0);
  o.last.assign(static_cast<size_t>(L), 0);
  int64_t base = 0;
  for (int i = 0; i < L; ++i) {
    const KWO_CONTOUR_LEVEL &lv = levels[static_cast<size_t>(i)];
    const int64_t cc = static_cast<int64_t>(lv.coords.size() / 3);
    if (cc <= 0 || o.V == 0) continue;
    const size_t start = o.conn.size();
    const size_t len = lv.conn.size();
    for (size_t j = 0; j < len;) {
      const int32_t n = lv.conn[j];
      // A negative count ends the level's list; the end mark is copied as -1 and falls inside the
      // level's range.
      if (n < 0) {
        o.conn.push_back(-1);
        break;
      }
      // An entry claiming more indices than remain is dropped along with the rest, which keeps the
      // copy below within the list.
      if (j + 1 + static_cast<size_t>(n) > len) break;
      o.conn.push_back(n);
      for (int32_t q = 0; q < n; ++q)
        o.conn.push_back(static_cast<int32_t>(lv.conn[j + 1 + static_cast<size_t>(q)] + base));
      j += 1 + static_cast<size_t>(n);
    }
    if (o.conn.size() > start) {
      o.first[static_cast<size_t>(i)] = static_cast<int64_t>(start);
      o.last[static_cast<size_t>(i)] = static_cast<int64_t>(o.conn.size()) - 1;
    }
    // Advances by every vertex of the level, used by an entry or not, because output_verts writes
    // all of them in this same order.
    base += cc;
  }
}

// With no vertices the result is three float zeros whatever the precision. A single vertex is
// returned as a plain 3-element vector, more as 3 by V.
KWO_VARIABLE *output_verts(const std::vector<KWO_CONTOUR_LEVEL> &levels, const ContourOutput &o, int precision) {
  KWO_VARIABLE *t;
  if (o.V == 0) {
    make_vector<float>(TYP_FLOAT, 3, &t);
    return t;
  }
  const KWO_MEMINT dims[2] = {3, static_cast<KWO_MEMINT>(o.V)};
  char *d = KWO_MakeTempArray(precision ? TYP_DOUBLE : TYP_FLOAT, o.V == 1 ? 1 : 2, dims, KWO_ARR_INI_NOP, &t);
  int64_t at = 0;
  for (int i = 0; i < o.L; ++i)
    for (double c : levels[static_cast<size_t>(i)].coords) {
      if (precision) reinterpret_cast<double *>(d)[at++] = c;
      else reinterpret_cast<float *>(d)[at++] = static_cast<float>(c);
    }
  return t;
}

// An empty result is the single value -1, the end mark of a connectivity list, so the variable is
// still a valid array.
KWO_VARIABLE *output_conn(const ContourOutput &o) {
  KWO_VARIABLE *t;
  if (o.V == 0) {
    make_vector<KWO_LONG>(TYP_LONG, 1, &t)[0] = -1;
    return t;
  }
  KWO_LONG *p = make_vector<KWO_LONG>(TYP_LONG, static_cast<KWO_MEMINT>(o.conn.size()), &t);
  std::copy(o.conn.begin(), o.conn.end(), p);
  return t;
}

KWO_VARIABLE *output_indices(const ContourOutput &o) {
  KWO_VARIABLE *t;
  // Space for at least one pair avoids a zero-length array; with no levels the zeroed pair 0, 0 is
  // returned.
  KWO_LONG *p = make_vector<KWO_LONG>(TYP_LONG, 2 * static_cast<KWO_MEMINT>(std::max(o.L, 1)), &t);
  for (int i = 0; i < o.L; ++i) {
    p[2 * i] = static_cast<KWO_LONG>(o.first[static_cast<size_t>(i)]);
    p[2 * i + 1] = static_cast<KWO_LONG>(o.last[static_cast<size_t>(i)]);
  }
  return t;
}

}  // namespace kwo_contour_og
