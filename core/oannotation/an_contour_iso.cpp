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

#include "an_contour_obj.h"
#include "an_contour_rec.h"
#include "oprimitives/op_polyline_labels.h"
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

// KWO_KWProcessByOffset fills this through the byte offsets listed in g_iso_kw, so a member and
// its table row must change together. The memset in iso_contour makes a keyword that was not
// passed read as null or 0.
struct IsoKw {
  int free_required;
  KWO_VARIABLE *aux_in, *aux_out, *label_interval, *label_show, *c_value;
  // The *_given members tell a keyword set to 0 from one left out: DOUBLE=0 forces single
  // precision, while no DOUBLE lets the types of the arguments decide.
  int double_given;
  KWO_LONG dbl;
  int fill_given;
  KWO_LONG fill;
  KWO_VARIABLE *geomx, *geomy, *geomz, *level_values, *map, *outconn_indices;
  int nlevels_given;
  KWO_LONG nlevels;
  KWO_VARIABLE *label_offsets, *label_polylines, *label_strings, *polygons;
};
// These yield offsets into IsoKw dressed up as pointers; they only become addresses once the base
// of a real IsoKw is added, so nothing may dereference them.
#define IK(f) reinterpret_cast<char *>(offsetof(IsoKw, f))
#define IKS(f) reinterpret_cast<int *>(offsetof(IsoKw, f))
// Rows stand in ASCII order, which puts OUTCONN_INDICES before OUT_LABEL_OFFSETS because 'C' sorts
// before '_'. The row with a null name ends the table.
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


// The label keywords are checked as the contour object checks them.
void check_labels(const IsoKw &kw, Refusals &r) {
  // One bad interval is enough to refuse the list, so the loop stops at the first. Zero and
  // negative intervals pass here; igContourComputeLabelsFor replaces them with 0.4.
  if (given(kw.label_interval)) {
    Converted c(kw.label_interval, TYP_FLOAT);
    const float *p = c.data<float>();
    for (KWO_MEMINT i = 0; i < count_of(kw.label_interval); ++i)
      if (!std::isfinite(p[i])) {
        r.refuse(KWO_M_KEYWORD_BADVALUE, "C_LABEL_INTERVAL", "Infinity or NaN");
        break;
      }
  }
  // The converted bytes are dropped at once; the conversion is run only as the check itself.
  if (given(kw.label_show)) Converted c(kw.label_show, TYP_BYTE);
}

// Takes value over in both branches, so a caller must not touch it afterwards. An output that is
// absent, temporary or constant could not carry a result back, and the value is deleted instead.
void store(KWO_VARIABLE *out, KWO_VARIABLE *value) {
  if (!out || (out->flags & (VAR_TEMPORARY | VAR_CONSTANT))) {
    KWO_Deltmp(value);
    return;
  }
  KWO_VarCopy(value, out);
}

// Returns the data pointer while v receives the variable that owns it. Nothing checks T against
// the type code, so the caller must pass a matching pair.
template <class T> T *make_vector(int type, KWO_MEMINT n, KWO_VARIABLE **v) {
  return reinterpret_cast<T *>(KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, v));
}

void store_long(KWO_VARIABLE *out, KWO_LONG value) {
  if (out) store(out, KWO_GettmpLong(value));
}

// Clearing the whole value union gives zero for float and double alike, so the type code alone
// selects which one the caller sees.
void store_zero_scalar(KWO_VARIABLE *out, int type) {
  if (!out) return;
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = static_cast<UCHAR>(type);
  std::memset(&t->value, 0, sizeof t->value);
  store(out, t);
}

// Keywords are first gathered into the contour record with their refusals, then raised together;
// after that the levels are computed and the outputs stored, labels last. Outputs are replaced in
// stages, so the order of the steps decides what a failed call leaves behind.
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
  // The limit is 2^31 elements: 2147483647 still pass, 2147483648 do not.
  if (values->value.arr->n_elts >= (KWO_MEMINT(1) << 31)) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, KWO_VarName(values));
  // Both outputs are set to 0 before the remaining checks, so a refusal or an early return below
  // does not leave old arrays in them.
  store_long(outverts, 0);
  store_long(outconn, 0);

  ContourLevels lv;
  // An alias of lv.rec, not a copy: the label code is later handed lv and has to see the levels
  // computed through k.
  ContourRecord &k = lv.rec;
  Refusals r;
  check_labels(kw, r);
  take_c_value(k, kw.c_value, r);
  k.precision_data = values->type == TYP_DOUBLE ? 1 : 0;
  if (kw.double_given) k.precision_data = kw.dbl != 0;
  take_data(k, values, r);
  KWO_VARIABLE *gx = given(kw.geomx) ? kw.geomx : nullptr, *gy = given(kw.geomy) ? kw.geomy : nullptr,
               *gz = given(kw.geomz) ? kw.geomz : nullptr;
  // DOUBLE decides in both directions. Without it, one double array among the three coordinates is
  // enough to make the geometry double.
  if (kw.double_given) k.precision_geom = kw.dbl != 0;
  else
    for (KWO_VARIABLE *g : {gx, gy, gz})
      if (g && g->type == TYP_DOUBLE) k.precision_geom = 1;
  std::vector<double> geom;
  // Geometry is applied only when nothing has been refused so far and check_dims accepts the
  // arrays, since the && chain stops at the first failure.
  if ((gx || gy || gz) && !r.error && check_dims(k, gx, gy, gz, r)) apply_geometry(k, geom, gx, gy, gz, r);
  KWO_VARIABLE *map = take_map(kw.map, r);
  if (kw.fill_given) k.fill = kw.fill != 0;
  // A count below 1 is treated as not given: N_LEVELS=-3 leaves nlevels_given false and nlevels at
  // 6.
  if (kw.nlevels_given) {
    k.nlevels_given = kw.nlevels >= 1;
    k.nlevels = kw.nlevels >= 1 ? kw.nlevels : 6;
  }
  take_polygons(k, kw.polygons, r);
  r.raise();
  // The gathered doubles end in just one of two stores: moved as they are, or narrowed to float.
  // An empty vector marks the record as having no geometry.
  if (!geom.empty()) {
    if (k.precision_geom) k.geom_d = std::move(geom);
    else k.geom_f.assign(geom.begin(), geom.end());
  } else {
    k.geom_format = -1;
  }

  KWO_CONTOUR_INPUT &in = lv.in;
  if (!record_input(k, in)) return;
  const int precision_graph = record_precision(k, map != nullptr);
  std::vector<double> values_used;
  if (!record_compute(k, in, map, values_used)) return;
  ContourOutput o;
  // Fill levels are bands between neighbouring values, so 6 values make 5 bands, while 6 line
  // levels stay 6.
  record_output(k.levels, k.fill ? k.nlevels - 1 : k.nlevels, o);
  const int L = o.L;
  const int64_t V = o.V;

  if (kw.level_values) {
    KWO_VARIABLE *t;
    double *p = make_vector<double>(TYP_DOUBLE, k.nlevels, &t);
    for (int i = 0; i < L; ++i) p[i] = k.levels[static_cast<size_t>(i)].low;
    // The unassigned last element of a fill answers the top bound.
    if (k.fill && k.nlevels >= 2) p[k.nlevels - 1] = k.levels[static_cast<size_t>(k.nlevels - 2)].high;
    // A single value bounds no band, so there is no level to read it from and it comes from the
    // list record_compute handed back.
    if (k.fill && k.nlevels == 1) p[0] = values_used[0];
    store(kw.level_values, t);
  }
  if (kw.outconn_indices) store(kw.outconn_indices, output_indices(o));
  // Labels of the record alone (no object): default texts showing the level
  // values, released with everything else made for them on every way out.
  KWO_HVID defaults = 0;
  // Must be declared after lv and defaults: locals are destroyed in reverse order, so both are
  // still alive when the destructor uses them.
  struct LabelGuard {
    ContourLevels &lv;
    KWO_HVID &defaults;
    ~LabelGuard() {
      // Never throws out of the unwinding: a failed CLEANUP is reported.
      try {
        igContourReleaseLabels(lv, 0);
        igContourReleaseDefaults(&defaults);
      } catch (...) {
      }
    }
  } label_guard{lv, defaults};
  auto label_outputs = [&]() {
    if (!kw.label_polylines && !kw.label_offsets && !kw.label_strings) return;
    LabelSettings set;
    set.show = given(kw.label_show) ? kw.label_show : nullptr;
    set.interval = given(kw.label_interval) ? kw.label_interval : nullptr;
    set.defaults = &defaults;
    // With fill set igContourComputeLabelsFor skips each level, N stays 0 and the fall-back
    // elements below are stored.
    set.fill = k.fill;
    lv.L = L;
    lv.projected = map != nullptr;
    if (set.show) igContourComputeLabelsFor(set, lv);
    int64_t N = 0;
    for (const ContourLabels &l : lv.labels) N += l.info ? l.info->label_count : 0;
    if (N > 0) {
      KWO_VARIABLE *vp = nullptr, *vo = nullptr, *vs = nullptr;
      // Outputs that were not asked for are passed as null, so no array is built for them.
      igContourLabelOutputs(lv, kw.label_polylines ? &vp : nullptr, kw.label_offsets ? &vo : nullptr,
                            kw.label_strings ? &vs : nullptr);
      if (vp) store(kw.label_polylines, vp);
      if (vo) store(kw.label_offsets, vo);
      if (vs) store(kw.label_strings, vs);
      return;
    }
    // No labels: the single fall-back elements.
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
    if (outverts) store(outverts, output_verts(k.levels, o, 0));
    if (outconn) store(outconn, output_conn(o));
    return;
  }
  // Auxiliary data is checked before any output is made so that a refusal
  // leaves Outverts and Outconn as zero scalars.
  const bool aux_in = given(kw.aux_in), aux_out = kw.aux_out != nullptr;
  // K is the number of auxiliary values per data element. For data of [10, 20], an input of [10,
  // 20] gives 1 and one of [3, 10, 20] gives 3; other shapes are refused.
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
  if (outverts) store(outverts, output_verts(k.levels, o, precision_graph));
  if (outconn) store(outconn, output_conn(o));
  if (aux_in && aux_out) {
    Converted a(kw.aux_in, TYP_FLOAT);
    const float *A = a.data<float>();
    KWO_VARIABLE *t;
    // The K values of one vertex lie together: with K = 3, vertex 2 fills elements 6 to 8.
    const KWO_MEMINT dims[2] = {static_cast<KWO_MEMINT>(K), static_cast<KWO_MEMINT>(V)};
    // From here o is the float array, and inside the loop lv is a single level; both hide the
    // outer variables of the same name.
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
          // first and second are the data elements at the ends of the crossed edge, and fraction
          // is the way from one to the other: values 2 and 6 with fraction 0.25 give 3.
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
  // The procedure is registered with one required and at most three positional arguments, which is
  // why iso_contour reads plain[0] without looking at np.
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(iso_contour), "ISOCONTOUR", 1, 3, K | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
