// The contour record shared by ISOCONTOUR and the KWOgrContour object: held
// data and geometry, the level settings, and the steps that take keyword
// values in, compute the levels and gather the output arrays. Internal.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/an_contour.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/values.h"

namespace kwo_contour_og {

inline bool given(const KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }
inline bool is_array(const KWO_VARIABLE *v) { return v && (v->flags & VAR_ARRAY); }
inline KWO_MEMINT count_of(const KWO_VARIABLE *v) { return is_array(v) ? v->value.arr->n_elts : 1; }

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
struct ContourRecord {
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
void take_data(ContourRecord &k, KWO_VARIABLE *v, Refusals &r);
// Shape of a geometry value: code, nx, ny, whether it holds x, y and z.
void geom_dims(const KWO_VARIABLE *v, int &code, int32_t &nx, int32_t &ny, bool &xyz);
// The consistency check of data and the x, y and z inputs.
bool check_dims(const ContourRecord &k, KWO_VARIABLE *x, KWO_VARIABLE *y, KWO_VARIABLE *z, Refusals &r);
// Geometry held as doubles while it is assembled.
void set_geom_z(ContourRecord &k, std::vector<double> &geom, KWO_VARIABLE *z);
bool set_geom_xy(ContourRecord &k, std::vector<double> &geom, KWO_VARIABLE *v, int comp, Refusals &r);
// GEOMZ, GEOMX, GEOMY after the check: false when the geometry was dropped.
void apply_geometry(ContourRecord &k, std::vector<double> &geom, KWO_VARIABLE *x, KWO_VARIABLE *y, KWO_VARIABLE *z,
                    Refusals &r);
void take_polygons(ContourRecord &k, KWO_VARIABLE *polygons, Refusals &r);
void take_c_value(ContourRecord &k, KWO_VARIABLE *c_value, Refusals &r);
// MAP_STRUCTURE: a structure named "!MAP" (answered), a scalar means none
// (null); anything else is refused (null).
KWO_VARIABLE *take_map(KWO_VARIABLE *map, Refusals &r);
void project_level(KWO_CONTOUR_LEVEL &lv, KWO_VARIABLE *map, bool fill);

// The input view of a record (data first, else the geometry's z); false
// when there is nothing to contour.
bool record_input(ContourRecord &k, KWO_CONTOUR_INPUT &in);
// The levels of the record into k.levels (projected through map when given);
// false when no level can be made. values answers the level values used.
bool record_compute(ContourRecord &k, const KWO_CONTOUR_INPUT &in, KWO_VARIABLE *map, std::vector<double> &values);
// Output precision of a computed record: DOUBLE when data, geometry or a map is.
inline int record_precision(const ContourRecord &k, bool map) {
  return (k.precision_data || k.precision_geom || map) ? 1 : 0;
}

// All levels gathered: L records that carry contours, V vertices, C
// connectivity words, the output list and each level's part of it.
struct ContourOutput {
  int L = 0;
  int64_t V = 0, C = 0;
  std::vector<int32_t> conn;
  std::vector<int64_t> first, last;
};
void record_output(const std::vector<KWO_CONTOUR_LEVEL> &levels, int L, ContourOutput &o);
// Outverts [3, V] (FLOAT or DOUBLE), Outconn, OUTCONN_INDICES as temporaries.
KWO_VARIABLE *output_verts(const std::vector<KWO_CONTOUR_LEVEL> &levels, const ContourOutput &o, int precision);
KWO_VARIABLE *output_conn(const ContourOutput &o);
KWO_VARIABLE *output_indices(const ContourOutput &o);

}  // namespace kwo_contour_og
