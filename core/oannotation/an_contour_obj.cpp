// KWOgrContour: contour lines or filled bands of a scalar field on a grid or
// a geometry. Creation, properties, the data range, the vertex output,
// clean-up, the upgrade of restored objects and the session reset. The
// levels come from the contour engine through the record shared with
// ISOCONTOUR; drawing is in an_contour_draw.cpp.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <unordered_map>

#include "an_contour_obj.h"
#include "an_text.h"
#include "kwo/axisunits.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "ograph/og_util.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_polyline_labels.h"
#include "oprimitives/op_util.h"

namespace kwo_contour_og {
namespace {

// Made by an_contour_obj_init; INIT, SETPROPERTY and GETPROPERTY parse their keywords against it.
// GETLABELINFO and GETVERTEXDATA build small tables of their own instead.
KWO_OG_TABLE *g_table = nullptr;
// The level records of every contour object, by heap id.
std::unordered_map<KWO_HVID, ContourLevels> g_levels;
// Device caches point into the records: a cache made for another generation
// is never drawn.
uint64_t g_generation = 0;

// Drops an object's level records with the label objects they own.
void drop_levels(KWO_HVID id) {
  auto it = g_levels.find(id);
  if (it == g_levels.end()) return;
  // The labels go before the erase, because the call works on the record that the erase destroys.
  igContourReleaseLabels(it->second, id);
  g_levels.erase(it);
}

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }

// The graphic's range is that of every coordinate the levels hold (as
// stored: floats unless the output is double), all zeros without any.
void set_coord_range(KWO_HEAPVAR *s, const std::vector<KWO_CONTOUR_LEVEL> &levels, int L, bool as_double) {
  double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
  bool first = true;
  // Both bounds matter: L is one less than the number of levels for a filled contour, so the last
  // level record takes no part in the range.
  for (int i = 0; i < L && i < static_cast<int>(levels.size()); ++i) {
    const std::vector<double> &c = levels[static_cast<size_t>(i)].coords;
    for (size_t j = 0; j + 2 < c.size(); j += 3)
      for (int a = 0; a < 3; ++a) {
        // The range must match what is stored. With float output a coordinate of 0.1 is kept as
        // about 0.10000000149, and a range taken from the double would not quite enclose it.
        const double v = as_double ? c[j + a] : static_cast<double>(static_cast<float>(c[j + a]));
        // The first vertex seeds both ends of all three axes. After that a value can move just one
        // end, so the else chain is enough.
        if (first) mn[a] = mx[a] = v;
        else if (v < mn[a]) mn[a] = v;
        else if (v > mx[a]) mx[a] = v;
        // Cleared at the z component, not at x, so that y and z of the first vertex are seeded
        // too.
        if (a == 2) first = false;
      }
  }
  igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
}
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG &flags_of(KWO_HEAPVAR *s) { return *lng(s, "CONTOURFLAGS"); }
KWO_LONG64 number(KWO_VARIABLE *v) { return og::long64_of(v); }
void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) { flags_of(s) = on ? (flags_of(s) | bit) : (flags_of(s) & ~bit); }

// The recomputation marks of a keyword: D dirty, L levels, B labels, T ticks.
enum { kD = 1, kL = 2, kB = 4, kT = 8 };
// Marks are added here and nothing is computed. igContourLevels picks up the levels mark and
// igContourComputeTicks the ticks mark when they next run, so several keywords of one call cost
// one recomputation.
void mark(KWO_HEAPVAR *s, int m) {
  if (m & kD) KWO_igGraphicSetDirty(s, 1);
  if (m & kL) flags_of(s) |= kLevelsStale;
  if (m & kB) flags_of(s) |= kLabelsStale;
  if (m & kT) flags_of(s) |= kTicksStale;
}

// A refusal collected by the shared record steps, moved into the call.
void take_refusal(KWO_OG_CALL *c, Refusals &r) {
  // The error is cleared once moved, so calling this again with the same Refusals does not refuse
  // the call twice.
  if (!r.error) return;
  og_gr::refuse_state(c, r.es);
  r.error = false;
}

// ---- the record kept in the instance, loaded for the shared steps

KWO_VARIABLE *held(KWO_HEAPVAR *s, const char *tag) { return og_attr::held(*ref(s, tag)); }

// Fills a record from the instance tags. The data go into the vector of their own precision, but
// the geometry is handed back apart, as doubles whatever PRECISIONGEOM says, so that
// apply_data_step can edit it in one type. store_geom or igContourLevels later narrows it again if
// the geometry is kept as floats.
void load_record(KWO_HEAPVAR *s, ContourRecord &k, std::vector<double> &geom) {
  k.precision_data = *lng(s, "PRECISIONDATA") ? 1 : 0;
  k.precision_geom = *lng(s, "PRECISIONGEOM") ? 1 : 0;
  k.data_format = *lng(s, "DATA_FORMAT");
  if (KWO_VARIABLE *d = held(s, "DATA")) {
    const KWO_ARRAY *a = d->value.arr;
    // A vector counts as one row: 5 elements give dnx 5 and dny 1.
    k.dnx = static_cast<int32_t>(a->dim[0]);
    k.dny = static_cast<int32_t>(a->n_dim == 2 ? a->dim[1] : 1);
    Converted c(d, k.precision_data ? TYP_DOUBLE : TYP_FLOAT);
    if (k.precision_data) store_as(c, a->n_elts, k.data_d);
    else store_as(c, a->n_elts, k.data_f);
  } else {
    // Without a held array the format is forced to -1 whatever the tag says, so the record cannot
    // announce data that it does not carry.
    k.data_format = -1;
  }
  k.geom_format = *lng(s, "GEOM_FORMAT");
  if (KWO_VARIABLE *g = held(s, "GEOM")) {
    const KWO_ARRAY *a = g->value.arr;
    // The leading dimension is x, y, z. A [3, 4, 5] array gives gnx 4 and gny 5; a [3, 20] array
    // has 60 elements and gives gnx 20 and gny 1.
    k.gnx = static_cast<int32_t>(a->n_dim == 3 ? a->dim[1] : a->n_elts / 3);
    k.gny = static_cast<int32_t>(a->n_dim == 3 ? a->dim[2] : 1);
    Converted c(g, TYP_DOUBLE);
    store_as(c, a->n_elts, geom);
  } else {
    k.geom_format = -1;
  }
  if (KWO_VARIABLE *p = held(s, "POLYGONS")) {
    Converted c(p, TYP_LONG);
    store_as(c, count_of(p), k.polygons);
    k.has_polygons = true;
  }
  k.minval = *dbl(s, "MINVAL");
  k.maxval = *dbl(s, "MAXVAL");
  k.nlevels = *lng(s, "NLEVELS");
  // C_VALUE is loaded below even when the levels were chosen automatically, since igContourLevels
  // stores those in the same tag. levels_given is what tells the two cases apart.
  const KWO_LONG f = flags_of(s);
  k.nlevels_given = (f & kNLevelsGiven) != 0;
  k.levels_given = (f & kLevelsGiven) != 0;
  k.fill = (f & kFill) != 0;
  if (KWO_VARIABLE *cv = held(s, "C_VALUE")) {
    Converted c(cv, TYP_DOUBLE);
    store_as(c, count_of(cv), k.c_value);
  }
}

// A private heap array of the values, as FLOAT or DOUBLE.
template <class T> KWO_HVID keep_array(const std::vector<T> &v, int type, int ndim, const KWO_MEMINT *dims) {
  KWO_VARIABLE *t;
  char *d = KWO_MakeTempArray(type, ndim, dims, KWO_ARR_INI_ZERO, &t);
  // The copy is bounded by both sizes. If the vector is shorter than the array, the remaining
  // elements keep the zeros the array was made with.
  const size_t n = std::min(v.size(), static_cast<size_t>(t->value.arr->n_elts));
  if (n > 0) std::memcpy(d, v.data(), n * sizeof(T));
  // The kept temporary now belongs to the heap variable whose id is returned; the caller must
  // store that id in a tag, or the array is lost.
  const KWO_HVID id = og_attr::keep(t);
  op_data::exempt(id);
  return id;
}

void store_data(KWO_HEAPVAR *s, const ContourRecord &k) {
  // The old array goes first because its id is about to be overwritten. With no new data the drop
  // is the whole job, and the precision is still recorded for data that arrive later.
  og_attr::drop(ref(s, "DATA"));
  *lng(s, "DATA_FORMAT") = k.data_format == 1 || k.data_format == 2 ? k.data_format : -1;
  *lng(s, "PRECISIONDATA") = k.precision_data;
  if (k.data_format != 1 && k.data_format != 2) return;
  // data_format doubles as the number of dimensions handed to keep_array: 1 makes a vector of dnx
  // values and ignores dny, 2 makes a dnx by dny array.
  const KWO_MEMINT dims[2] = {k.dnx, k.dny};
  *ref(s, "DATA") = k.precision_data ? keep_array(k.data_d, TYP_DOUBLE, k.data_format, dims)
                                     : keep_array(k.data_f, TYP_FLOAT, k.data_format, dims);
}

void store_geom(KWO_HEAPVAR *s, const ContourRecord &k, const std::vector<double> &geom) {
  // The precision is written even when no geometry follows, so a DOUBLE_GEOM set on an empty
  // contour is remembered for the geometry given later.
  og_attr::drop(ref(s, "GEOM"));
  *lng(s, "PRECISIONGEOM") = k.precision_geom;
  if (geom.empty() || (k.geom_format != 3 && k.geom_format != 4)) {
    *lng(s, "GEOM_FORMAT") = -1;
    return;
  }
  *lng(s, "GEOM_FORMAT") = k.geom_format;
  const KWO_MEMINT dims[3] = {3, k.gnx, k.gny};
  // Format 4 is a grid stored as [3, gnx, gny]; format 3 is a point list stored as [3, gnx], where
  // the third dimension is not used.
  const int nd = k.geom_format == 4 ? 3 : 2;
  if (k.precision_geom) {
    *ref(s, "GEOM") = keep_array(geom, TYP_DOUBLE, nd, dims);
  } else {
    // The working geometry is double; a float copy is made just for storing.
    std::vector<float> f(geom.begin(), geom.end());
    *ref(s, "GEOM") = keep_array(f, TYP_FLOAT, nd, dims);
  }
}

// The value range of new data, unless pinned.
void follow_range(KWO_HEAPVAR *s, const ContourRecord &k) {
  // MINVAL and MAXVAL are pinned separately. With a pinned minimum of 0 and new data from 2 to 9,
  // the held range becomes 0 to 9. contour_set runs the setters first, so a pin given in the same
  // call as the data is already in force here.
  if (!(flags_of(s) & kMinGiven)) *dbl(s, "MINVAL") = k.minval;
  if (!(flags_of(s) & kMaxGiven)) *dbl(s, "MAXVAL") = k.maxval;
}

// ---- data, geometry and levels: one step for the keywords that must be
// checked together (their setters in the table only let this step run).

int set_in_data_step(KWO_HEAPVAR *, KWO_VARIABLE *, KWO_OG_CALL *) { return 1; }

// A keyword passed with an undefined value counts as not given, so it leaves the held setting
// alone rather than clearing it.
KWO_VARIABLE *given_kw(KWO_OG_CALL *c, const char *name) {
  KWO_VARIABLE *v = KWO_ogKw(c, name);
  return v && v->type != TYP_UNDEFINED ? v : nullptr;
}

// A plane at z over the data's columns and rows.
void make_plane(ContourRecord &k, double z, std::vector<double> &geom) {
  // Everything is first set to z and then x and y are overwritten, which leaves z in each third
  // element. The product starts from a size_t, so it is not formed in 32 bits.
  geom.assign(static_cast<size_t>(3) * k.dnx * k.dny, z);
  for (size_t i = 0; i < geom.size() / 3; ++i) {
    // With dnx 3, point 7 lies at x = 7 % 3 = 1 and y = 7 / 3 = 2.
    geom[3 * i] = static_cast<double>(i % static_cast<size_t>(k.dnx));
    geom[3 * i + 1] = static_cast<double>(i / static_cast<size_t>(k.dnx));
  }
  // The plane takes its shape from the data: a grid for two-dimensional data, a point list for a
  // vector. The caller must therefore have data in the record.
  k.geom_format = k.data_format == 2 ? 4 : 3;
  k.gnx = k.dnx;
  k.gny = k.dny;
}

// Takes the data, precision, plane and geometry keywords in one pass. The shapes are checked on a
// copy of the record before anything is stored; then come the PLANAR flag, the conversion of held
// data, the new data, the geometry precision and the new geometry. The geometry comes after the
// data because a plane is sized from them. init_values is the positional argument of INIT and
// takes the place of DATA_VALUES.
void apply_data_step(KWO_HEAPVAR *s, KWO_OG_CALL *c, KWO_VARIABLE *init_values) {
  KWO_VARIABLE *data = init_values ? init_values : given_kw(c, "DATA_VALUES");
  KWO_VARIABLE *gx = given_kw(c, "GEOMX"), *gy = given_kw(c, "GEOMY"), *gz = given_kw(c, "GEOMZ");
  KWO_VARIABLE *planar = given_kw(c, "PLANAR"), *ddata = given_kw(c, "DOUBLE_DATA"),
               *dgeom = given_kw(c, "DOUBLE_GEOM");
  ContourRecord k;
  std::vector<double> geom;
  load_record(s, k, geom);
  Refusals r;
  // Every given value must fit the 32-bit engine.
  for (KWO_VARIABLE *v : {data, gx, gy, gz})
    if (v && (v->flags & VAR_ARRAY) && v->value.arr->n_elts >= (KWO_MEMINT(1) << 31)) {
      // The limit is 2^31 elements, since dimensions are cast to int32_t further down. Nothing has
      // been changed yet when this returns.
      r.refuse(KWO_M_NOMEMINT64, KWO_VarName(v));
      take_refusal(c, r);
      return;
    }
  if (data && (data->flags & (VAR_STRUCT | VAR_FILE))) {
    r.refuse(KWO_M_KEYWORD_BADVAL, "DATA_VALUES");
    take_refusal(c, r);
    return;
  }
  bool ok = true;
  if (data || gx || gy || gz || planar) {
    // The probe carries the shape the object would have after this call, while k still describes
    // what is held until take_data fills it.
    ContourRecord probe = k;
    if (data) {
      const int nd = (data->flags & VAR_ARRAY) ? data->value.arr->n_dim : 0;
      if (nd > 2) {
        r.refuse(KWO_M_ARRAY_ONLY1OR2DIM, "DATA_VALUES");
        ok = false;
      }
      // The number of dimensions serves as the format. A scalar gives 0, which is neither 1 nor 2,
      // so has_data below comes out false and the scalar is treated as clearing the data.
      probe.data_format = nd;
      probe.dnx = static_cast<int32_t>(nd >= 1 ? data->value.arr->dim[0] : 1);
      probe.dny = static_cast<int32_t>(nd == 2 ? data->value.arr->dim[1] : 1);
    }
    // PLANAR of this call has not been written to the flags yet, so the keyword is looked at first
    // and the held flag is the fallback.
    const bool pl = planar ? number(planar) != 0 : (flags_of(s) & kPlanar) != 0;
    const bool has_data = probe.data_format == 1 || probe.data_format == 2;
    // A plane (a scalar GEOMZ, or a held plane) needs data to be sized by.
    const bool plane_z = gz ? !(gz->flags & VAR_ARRAY) : (flags_of(s) & kPlaneGeom) != 0;
    if (ok && plane_z && !has_data && pl) {
      r.refuse(KWO_M_NOSCALAR, "GEOMZ (/PLANAR) if no DATA_VALUES");
      ok = false;
    }
    KWO_VARIABLE *zcheck = gz;
    // New data must also fit the geometry already held. A held plane is left out of the check
    // because it is rebuilt to the new data's size further down.
    if (ok && !zcheck && !(flags_of(s) & kPlaneGeom) && held(s, "GEOM")) zcheck = held(s, "GEOM");
    if (ok) ok = check_dims(probe, gx, gy, zcheck, r);
  }
  if (!ok) {
    // A failed shape check ends the step here, before PLANAR, the data or the geometry have been
    // touched.
    take_refusal(c, r);
    return;
  }
  if (planar) {
    set_flag(s, kPlanar, number(planar) != 0);
    mark(s, kL | kD);
  }
  // DOUBLE_DATA: the held data converted when no new data comes with it.
  if (ddata) {
    // Both precisions are reduced to 0 or 1, so any nonzero keyword value compares equal to a held
    // 1.
    const int p = number(ddata) != 0 ? 1 : 0;
    // New data of the same call are taken at this precision below.
    if (p != k.precision_data) {
      k.precision_data = p;
      if (!data) {
        if (k.data_format == 1 || k.data_format == 2) {
          // The values move to the vector of the new precision and the other one is emptied, so
          // one vector holds the data. Going from float to double keeps the float values and gains
          // no digits.
          if (p) k.data_d.assign(k.data_f.begin(), k.data_f.end()), k.data_f.clear();
          else k.data_f.assign(k.data_d.begin(), k.data_d.end()), k.data_d.clear();
          mark(s, kL | kD);
        }
        // Also reached with no data held: store_data then records just the precision, which the
        // next data are taken at.
        store_data(s, k);
      }
    }
  }
  if (data) {
    // Without DOUBLE_DATA, double input raises the precision to double, while float input leaves a
    // held double precision as it is. An explicit DOUBLE_DATA decides alone, so DOUBLE_DATA=0 with
    // double input keeps floats.
    if (!ddata && data->type == TYP_DOUBLE) k.precision_data = 1;
    if (!(data->flags & VAR_ARRAY)) {
      // A scalar removes the data. The range falls back to 0 to 1, and follow_range passes it on
      // except where a bound is pinned.
      k.data_format = -1;
      k.data_f.clear();
      k.data_d.clear();
      k.minval = 0.0;
      k.maxval = 1.0;
    } else {
      take_data(k, data, r);
    }
    // The instance is written only after take_data succeeded, so refused data leave the held array
    // in place.
    if (!r.error) {
      store_data(s, k);
      follow_range(s, k);
      // A plane follows the data's size.
      if ((flags_of(s) & kPlaneGeom) && !gz && !geom.empty() && (k.data_format == 2 || k.data_format == 1)) {
        // The held plane keeps its height: geom[2] is the z of the first point, and all points of
        // a plane share it. When the same call brings a GEOMZ, the new one decides instead.
        make_plane(k, geom[2], geom);
        store_geom(s, k, geom);
      }
    }
    mark(s, kL | kD);
  }
  if (dgeom) {
    const int p = number(dgeom) != 0 ? 1 : 0;
    // The geometry is double in memory either way, so a change of precision is carried out by
    // storing it again.
    if (p != k.precision_geom) {
      k.precision_geom = p;
      if (!geom.empty()) mark(s, kL | kD);
      store_geom(s, k, geom);
    }
  } else {
    // One double array among the three is enough to keep the whole geometry in double. Float input
    // does not lower a precision already raised.
    for (KWO_VARIABLE *g : {gx, gy, gz})
      if (g && g->type == TYP_DOUBLE) k.precision_geom = 1;
  }
  if (gz || gx || gy) {
    const bool pl = (flags_of(s) & kPlanar) != 0;
    if (gz && !(gz->flags & VAR_ARRAY) && pl) {
      // A plane at that z, sized from the data.
      make_plane(k, KWO_DoubleScalar(gz), geom);
      set_flag(s, kPlaneGeom, true);
      // GEOMZ is passed as null because make_plane has already put z in place; GEOMX and GEOMY of
      // the call are still handed on.
      apply_geometry(k, geom, gx, gy, nullptr, r);
    } else {
      // An array GEOMZ, or a scalar one without PLANAR, ends the plane state, and the geometry
      // then no longer follows the size of the data. GEOMX or GEOMY alone leave the flag as it
      // was.
      if (gz) set_flag(s, kPlaneGeom, false);
      apply_geometry(k, geom, gx, gy, gz, r);
    }
    if (!r.error) store_geom(s, k, geom);
    mark(s, kL | kD);
  }
  // Refusals from taking the data or the geometry are gathered in r and reach the call here.
  take_refusal(c, r);
}

// ---- the other setters, in the order SETPROPERTY applies them

int set_names(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *tag, int n, KWO_LONG bit) {
  if (v->type != TYP_STRING) {
    op::refuse(c, KWO_M_REQSTR, tag);
    return 0;
  }
  KWO_STRING *dst = og::str(s, tag);
  if (!(v->flags & VAR_ARRAY)) {
    // An empty scalar string returns to the default names, and other scalar strings are refused.
    // The stored texts stay in the tag; clearing the bit is enough, because names_of answers an
    // empty string while it is off.
    if (v->value.str.slen != 0) {
      op::refuse(c, KWO_M_KEYWORD_BADVAL, tag);
      return 0;
    }
    if (flags_of(s) & bit) {
      set_flag(s, bit, false);
      mark(s, kB | kD);
    }
    return 1;
  }
  // The length is checked before the first text is stored, so a list of the wrong size cannot
  // replace some of the names. n is 2, 7 or 12 depending on the tag.
  if (v->value.arr->n_elts != n) {
    op::refuse(c, KWO_M_VECTOR_WRONGLEN, n, tag);
    return 0;
  }
  const auto *src = reinterpret_cast<const KWO_STRING *>(v->value.arr->data);
  for (int i = 0; i < n; ++i) KWO_ogStoreText(&dst[i], src[i].slen ? src[i].s : "");
  set_flag(s, bit, true);
  mark(s, kB | kD);
  return 1;
}
int set_am_pm(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_names(s, v, c, "AM_PM", 2, kAmPmCustom); }
int set_days(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_names(s, v, c, "DAYS_OF_WEEK", 7, kDaysCustom);
}
int set_months(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_names(s, v, c, "MONTHS", 12, kMonthsCustom);
}

// Tells whether ticks will show once the whole call is applied. ANISOTROPY is handled before
// DOWNHILL and FILL, so their flags may still hold the old state; the keywords of the call are
// therefore consulted first. Filled contours show no ticks.
bool showing_ticks(KWO_HEAPVAR *s, KWO_OG_CALL *c) {
  KWO_VARIABLE *d = given_kw(c, "DOWNHILL"), *f = given_kw(c, "FILL");
  const bool down = d ? number(d) != 0 : (flags_of(s) & kDownhill) != 0;
  const bool fill = f ? number(f) != 0 : (flags_of(s) & kFill) != 0;
  return down && !fill;
}

int set_anisotropy(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (op::count_of(v) != 3 || !(v->flags & VAR_ARRAY)) {
    op::refuse(c, KWO_M_VECTOR_WRONGLEN, 3, "ANISOTROPY");
    return 0;
  }
  Converted d(v, TYP_DOUBLE);
  const double *p = d.data<double>();
  // All three factors are tested before any is stored, so one bad factor leaves the held ones
  // unchanged. Zero is refused too.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(p[i]) || !(p[i] > 0)) {
      op::refuse(c, KWO_M_KEYWORD_BADVAL, "ANISOTROPY");
      return 0;
    }
  std::copy(p, p + 3, dbl(s, "ANISOTROPY"));
  mark(s, kD | (showing_ticks(s, c) ? kT : 0));
  return 1;
}
int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!og_gr::set_ranged(lng(s, "ANTIALIAS"), v, 0, 3, "ANTIALIAS", c)) return 0;
  mark(s, kD);
  return 1;
}
int set_c_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_UNDEFINED) return 1;
  if (!op_data::set_color_array(s, "C_COLOR", v, c)) return 0;
  mark(s, kD);
  return 1;
}
int set_c_fill_pattern(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_UNDEFINED) return 1;
  // Three cases: a scalar that is not an object reference removes the patterns, an array of
  // another type is refused, and a reference or an array of references is stored.
  if (!(v->flags & VAR_ARRAY) && v->type != TYP_OBJREF) {
    og_attr::drop(ref(s, "C_FILLPATTERN"));
  } else if (v->type != TYP_OBJREF) {
    op::refuse(c, KWO_M_REQOBJREF, KWO_VarName(v));
    return 0;
  } else {
    op_data::store_copy(ref(s, "C_FILLPATTERN"), v, TYP_OBJREF);
  }
  mark(s, kD);
  return 1;
}
// Per-level label settings, checked as the contour keeps them.
int set_label_interval(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_UNDEFINED) return 1;
  Converted f(v, TYP_FLOAT);
  const float *p = f.data<float>();
  // One infinite or NaN interval refuses the whole list, and the held one stays.
  for (KWO_MEMINT i = 0; i < count_of(v); ++i)
    if (!std::isfinite(p[i])) {
      op::refuse(c, KWO_M_KEYWORD_BADVALUE, "C_LABEL_INTERVAL", "Infinity or NaN");
      return 0;
    }
  op_data::store_copy(ref(s, "C_LABEL_INTERVAL"), v, TYP_FLOAT);
  mark(s, kB | kD);
  return 1;
}
// The new value is converted before the old one goes: a refused value
// leaves the setting as it was.
int set_byte_list(KWO_HEAPVAR *s, KWO_VARIABLE *v, const char *tag, int m) {
  // An undefined value leaves kept at 0, so the setting is removed and the getter goes back to its
  // default of a zero byte.
  KWO_HVID kept = 0;
  if (v->type != TYP_UNDEFINED) op_data::store_copy(&kept, v, TYP_BYTE);
  og_attr::drop(ref(s, tag));
  *ref(s, tag) = kept;
  mark(s, m);
  return 1;
}
int set_label_show(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_byte_list(s, v, "C_LABEL_SHOW", kB | kD); }
int set_label_nogaps(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  return set_byte_list(s, v, "C_LABEL_NOGAPS", kB | kD);
}
int set_use_label_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  return set_byte_list(s, v, "C_USE_LABEL_COLOR", kB);
}
int set_use_label_orientation(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  return set_byte_list(s, v, "C_USE_LABEL_ORIENTATION", kB);
}
int set_label_objects(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type != TYP_OBJREF) {
    op::refuse(c, KWO_M_REQOBJREF, "C_LABEL_OBJECTS");
    return 0;
  }
  og_attr::drop(ref(s, "C_LABEL_OBJECTS"));
  // A scalar null reference just clears the list. An array is stored as given, null elements
  // included.
  if ((v->flags & VAR_ARRAY) || v->value.hvid != 0) op_data::store_copy(ref(s, "C_LABEL_OBJECTS"), v, TYP_OBJREF);
  mark(s, kB | kD);
  return 1;
}
// The head of a per-level array keyword: undefined is ignored, a scalar
// removes the held array (both answer 1), a value that is not an array is
// refused (0); -1 lets the caller take the array.
int per_level_head(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *tag) {
  if (v->type == TYP_UNDEFINED) return 1;
  // C_LINESTYLE and C_THICK share this rule. A structure or a file variable gets past the scalar
  // test, which is why it is refused separately below.
  if (!(v->flags & VAR_NOT_SCALAR)) {
    og_attr::drop(ref(s, tag));
    mark(s, kD);
    return 1;
  }
  if (!(v->flags & VAR_ARRAY) || (v->flags & (VAR_STRUCT | VAR_FILE))) {
    op::refuse(c, KWO_M_NOTARRAY, tag);
    return 0;
  }
  return -1;
}
// C_LINESTYLE: codes 0..6, or [2, n] (repeat, pattern) pairs.
int set_c_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (const int h = per_level_head(s, v, c, "C_LINESTYLE"); h >= 0) return h;
  const KWO_ARRAY *a = v->value.arr;
  // Two dimensions are allowed only as repeat and pattern pairs, so the first must be 2. A plain
  // vector [1, 3] is read as the codes of two levels, not as one pair.
  bool bad = a->n_dim > 2 || (a->n_dim == 2 && a->dim[0] != 2);
  Converted l(v, TYP_LONG);
  // The range 0 to 6 applies to codes. In the pair form the numbers are repeats and patterns and
  // may be larger, so they are not checked here.
  if (!bad && a->n_dim == 1)
    for (KWO_MEMINT i = 0; i < a->n_elts; ++i) bad = bad || l.data<KWO_LONG>()[i] < 0 || l.data<KWO_LONG>()[i] > 6;
  if (bad) {
    op::refuse(c, KWO_M_KEYWORD_BADVALUE, "LINESTYLE", "");
    return 0;
  }
  op_data::store_copy(ref(s, "C_LINESTYLE"), v, TYP_LONG);
  mark(s, kD);
  return 1;
}
int set_c_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (const int h = per_level_head(s, v, c, "C_THICK"); h >= 0) return h;
  op_data::store_copy(ref(s, "C_THICK"), v, TYP_FLOAT);
  KWO_VARIABLE *h = held(s, "C_THICK");
  auto *p = reinterpret_cast<float *>(h->value.arr->data);
  // The stored copy is clamped in place to 0 to 10, so the caller's array is untouched: -3 becomes
  // 0 and 12.5 becomes 10. Writing the test as !(p > 0) also turns NaN into 0.
  for (KWO_MEMINT i = 0; i < h->value.arr->n_elts; ++i) p[i] = !(p[i] > 0) ? 0.0f : (p[i] > 10 ? 10.0f : p[i]);
  mark(s, kD);
  return 1;
}
int set_c_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_UNDEFINED) return 1;
  // A blank record serves as scratch space for take_c_value. The instance is changed only after
  // the values have been accepted.
  ContourRecord k;
  Refusals r;
  take_c_value(k, v, r);
  if (r.error) {
    take_refusal(c, r);
    return 0;
  }
  set_flag(s, kLevelsGiven, k.levels_given);
  // If no levels were given, the tag stays empty until igContourLevels fills it with the automatic
  // values.
  og_attr::drop(ref(s, "C_VALUE"));
  if (k.levels_given) {
    KWO_VARIABLE *t;
    auto *p = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, static_cast<KWO_MEMINT>(k.c_value.size()),
                                                            KWO_ARR_INI_NOP, &t));
    std::copy(k.c_value.begin(), k.c_value.end(), p);
    *ref(s, "C_VALUE") = og_attr::keep(t);
    op_data::exempt(*ref(s, "C_VALUE"));
  }
  mark(s, kL | kD);
  return 1;
}
int set_depth_offset(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "DEPTHOFFSET") = static_cast<KWO_LONG>(number(v));
  return 1;
}
int set_downhill(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kDownhill, number(v) != 0);
  mark(s, kT | kD);
  return 1;
}
int set_fill(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kFill, number(v) != 0);
  // Filling changes more than the drawing: igContourLevels counts one band fewer than there are
  // levels, so the levels are computed anew.
  mark(s, kL | kD);
  return 1;
}
int set_label_font(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const KWO_HVID id = (v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY)) ? v->value.hvid : 0;
  // A value that is not a single reference, a null reference, the font already held or an object
  // that no longer exists is passed over without an error, and the held font stays.
  if (!id || id == *ref(s, "LABEL_FONT") || !KWO_ogObject(id)) return 1;
  if (!KWO_ogIsA(id, "KWOGRFONT")) {
    op::refuse(c, KWO_M_NOTCLASS, "LABEL_FONT", "KWOgrFont");
    return 0;
  }
  KWO_ogSetRef(ref(s, "LABEL_FONT"), id);
  mark(s, kB | kD);
  return 1;
}
int set_label_format(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_ogStoreText(og::str(s, "LABEL_FORMAT"), og::text_of(v).c_str());
  mark(s, kB | kD);
  return 1;
}
int set_label_frmtdata(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_HVID kept = 0;
  if (v->type != TYP_UNDEFINED) {
    // The guard owns the temporary while the value is copied. Once it is kept, t.v is set to null
    // so that the guard does not release what the heap variable now holds.
    og::Tmp t(KWO_Gettmp());
    KWO_VarCopy(v, t.v);
    kept = og_attr::keep(t.v);
    t.v = nullptr;
    op_data::exempt(kept);
  }
  // Dropped only now that the new copy exists, because a failure while copying must not cost the
  // old value.
  og_attr::drop(ref(s, "LABEL_FRMTDATA"));
  *ref(s, "LABEL_FRMTDATA") = kept;
  mark(s, kB | kD);
  return 1;
}
int set_label_threshold(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  const double t = KWO_DoubleScalar(v);
  // An infinite or NaN threshold is ignored silently, and an equal one causes no new label layout.
  if (std::isfinite(t) && t != *dbl(s, "LABEL_THRESHOLD")) {
    *dbl(s, "LABEL_THRESHOLD") = t;
    mark(s, kB | kD);
  }
  return 1;
}
int set_label_units(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const std::string text = og::text_of(v);
  UCHAR code = 0;
  // The text is parsed before either tag is written, so LABEL_UNITS and LABEL_UNIT_CODE change
  // together or not at all.
  if (!igAxisParseTickUnits(text.c_str(), &code)) {
    op::refuse(c, KWO_M_KEYWORD_BADVAL, "LABEL_UNITS");
    return 0;
  }
  KWO_ogStoreText(og::str(s, "LABEL_UNITS"), text.c_str());
  *static_cast<UCHAR *>(KWO_ogTag(s, "LABEL_UNIT_CODE")) = code;
  mark(s, kB);
  return 1;
}
int set_map(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  Refusals r;
  KWO_VARIABLE *map = take_map(v, r);
  if (r.error) {
    take_refusal(c, r);
    return 0;
  }
  og_attr::drop(ref(s, "MAPINFO"));
  // If take_map accepts the value but returns no map, the held projection is simply removed.
  if (map) {
    KWO_VARIABLE *t = KWO_Gettmp();
    KWO_VarCopy(map, t);
    *ref(s, "MAPINFO") = og_attr::keep(t);
    op_data::exempt(*ref(s, "MAPINFO"));
  }
  mark(s, kL | kD);
  return 1;
}
// MIN_VALUE and MAX_VALUE: a value different from the held one pins it.
int set_bound(KWO_HEAPVAR *s, KWO_VARIABLE *v, const char *tag, KWO_LONG bit) {
  const double x = KWO_DoubleScalar(v);
  // Writing back the value just read does not pin it. If MINVAL is 0 because of the data, setting
  // MIN_VALUE to 0 leaves it free to follow the next data, while setting it to 1 pins it.
  if (x == *dbl(s, tag)) return 1;
  *dbl(s, tag) = x;
  set_flag(s, bit, true);
  mark(s, kL | kD);
  return 1;
}
int set_max_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_bound(s, v, "MAXVAL", kMaxGiven); }
int set_min_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_bound(s, v, "MINVAL", kMinGiven); }
int set_n_levels(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  const KWO_LONG64 n = number(v);
  // Counts below 1 mean the default of 6 and clear the given mark; large ones are cut to the
  // 32-bit limit, so 5000000000 becomes 2147483647.
  const KWO_LONG now = n >= 1 ? static_cast<KWO_LONG>(std::min<KWO_LONG64>(n, INT32_MAX)) : 6;
  set_flag(s, kNLevelsGiven, n >= 1);
  if (now != *lng(s, "NLEVELS")) {
    // The records are laid out for the old count, so they and their labels are released at once
    // rather than at the next computation.
    igContourFreeLevels(s);
    *lng(s, "NLEVELS") = now;
    mark(s, kL | kD);
  }
  return 1;
}
int set_polygons(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_UNDEFINED) return 1;
  if (!op_data::set_list(s, "POLYGONS", "POLYGONS", TYP_LONG, v, c)) return 0;
  mark(s, kL | kD);
  return 1;
}
int set_shade_range(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (op::count_of(v) != 2) {
    op::refuse(c, KWO_M_VECTOR_WRONGLEN, 2, "SHADE_RANGE");
    return 0;
  }
  Converted l(v, TYP_LONG);
  lng(s, "SHADERANGE")[0] = l.data<KWO_LONG>()[0];
  lng(s, "SHADERANGE")[1] = l.data<KWO_LONG>()[1];
  mark(s, kD);
  return 1;
}
int set_shading(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "SHADING"), v, 0, 1, "SHADING", c);
}
int set_tick_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *tag, KWO_LONG bit) {
  const double x = KWO_DoubleScalar(v);
  if (!std::isfinite(x)) {
    op::refuse(c, KWO_M_KEYWORD_BADVAL, tag);
    return 0;
  }
  bool dirty = true;
  // A positive value is pinned; zero or a negative one hands the tag back to
  // igContourComputeTicks, which then derives it from the data range. Pinning the value already
  // held changes no tick, so nothing is marked in that case.
  if (x > 0) {
    dirty = x != *dbl(s, tag);
    *dbl(s, tag) = x;
    set_flag(s, bit, true);
  } else {
    set_flag(s, bit, false);
  }
  if (dirty) mark(s, kD | (showing_ticks(s, c) ? kT : 0));
  return 1;
}
int set_tickinterval(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_tick_value(s, v, c, "TICKINTERVAL", kTickIntervalGiven);
}
int set_ticklen(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_tick_value(s, v, c, "TICKLEN", kTickLenGiven);
}
int set_use_text_alignments(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kUseTextAlignments, number(v) != 0);
  mark(s, kB);
  return 1;
}

// ---- getters

KWO_VARIABLE *copy_of(KWO_HEAPVAR *s, const char *tag) {
  // The getters answer with a temporary copy, so a caller that changes the result does not change
  // the held value. Null means that nothing is held.
  KWO_VARIABLE *h = held(s, tag);
  if (!h) return nullptr;
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(h, r);
  return r;
}
KWO_VARIABLE *copy_or(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *fallback) {
  KWO_VARIABLE *r = copy_of(s, tag);
  if (r) {
    // The caller builds the fallback before knowing whether it is needed, so it has to be released
    // when the held value wins.
    if (fallback) KWO_Deltmp(fallback);
    return r;
  }
  return fallback;
}
KWO_VARIABLE *byte_zero() {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = TYP_BYTE;
  t->value.c = 0;
  return t;
}
KWO_VARIABLE *names_of(KWO_HEAPVAR *s, const char *tag, int n, KWO_LONG bit) {
  KWO_VARIABLE *t;
  // The bit decides, not the texts: after a reset the tag can still hold old names.
  if (!(flags_of(s) & bit)) return KWO_StrToSTRING("");
  auto *p = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, KWO_ARR_INI_ZERO, &t));
  const KWO_STRING *src = og::str(s, tag);
  for (int i = 0; i < n; ++i) KWO_StrStore(&p[i], src[i].slen ? src[i].s : "");
  return t;
}
KWO_VARIABLE *get_am_pm(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return names_of(s, "AM_PM", 2, kAmPmCustom); }
KWO_VARIABLE *get_days(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return names_of(s, "DAYS_OF_WEEK", 7, kDaysCustom);
}
KWO_VARIABLE *get_months(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return names_of(s, "MONTHS", 12, kMonthsCustom);
}
KWO_VARIABLE *get_anisotropy(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *t;
  auto *p = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_NOP, &t));
  std::copy(dbl(s, "ANISOTROPY"), dbl(s, "ANISOTROPY") + 3, p);
  return t;
}
KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "ANTIALIAS")); }
KWO_VARIABLE *get_c_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return op_data::copy_or_minus1(*ref(s, "C_COLOR")); }
KWO_VARIABLE *get_c_fill(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *r = op_data::copy_or_minus1(*ref(s, "C_FILLPATTERN"));
  KWO_ogLiveRefs(r);
  return r;
}
KWO_VARIABLE *get_label_interval(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or(s, "C_LABEL_INTERVAL", KWO_GettmpFloat(0.4f));
}
KWO_VARIABLE *get_label_nogaps(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or(s, "C_LABEL_NOGAPS", byte_zero());
}
KWO_VARIABLE *get_label_show(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or(s, "C_LABEL_SHOW", byte_zero()); }
KWO_VARIABLE *get_use_label_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or(s, "C_USE_LABEL_COLOR", byte_zero());
}
KWO_VARIABLE *get_use_label_orientation(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or(s, "C_USE_LABEL_ORIENTATION", byte_zero());
}
KWO_VARIABLE *get_label_objects(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *r = copy_or(s, "C_LABEL_OBJECTS", KWO_GettmpObjRef(0));
  KWO_ogLiveRefs(r);
  return r;
}
KWO_VARIABLE *get_c_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return op_data::copy_or_minus1(*ref(s, "C_LINESTYLE"));
}
KWO_VARIABLE *get_c_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return op_data::copy_or_minus1(*ref(s, "C_THICK")); }
KWO_VARIABLE *get_c_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return op_data::copy_or_minus1(*ref(s, "C_VALUE")); }
// Nothing held: the output becomes undefined.
KWO_VARIABLE *undefined_out(KWO_VARIABLE *out) { return op::undefined_output(out); }
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *r = copy_of(s, "DATA");
  return r ? r : undefined_out(out);
}
KWO_VARIABLE *get_geom(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *r = copy_of(s, "GEOM");
  return r ? r : undefined_out(out);
}
KWO_VARIABLE *get_frmtdata(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *r = copy_of(s, "LABEL_FRMTDATA");
  return r ? r : undefined_out(out);
}
KWO_VARIABLE *get_depth_offset(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "DEPTHOFFSET"));
}
KWO_VARIABLE *get_double_data(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "PRECISIONDATA") == 1 ? 1 : 0);
}
KWO_VARIABLE *get_double_geom(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "PRECISIONGEOM") == 1 ? 1 : 0);
}
KWO_VARIABLE *get_bit(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpLong((flags_of(s) & bit) ? 1 : 0); }
KWO_VARIABLE *get_downhill(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kDownhill); }
KWO_VARIABLE *get_fill(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kFill); }
KWO_VARIABLE *get_planar(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kPlanar); }
KWO_VARIABLE *get_label_font(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpObjRef(KWO_ogLive(*ref(s, "LABEL_FONT"), nullptr));
}
KWO_VARIABLE *get_label_format(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const KWO_STRING *t = og::str(s, "LABEL_FORMAT");
  return KWO_StrToSTRING(t->slen ? t->s : "");
}
KWO_VARIABLE *get_label_units(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const KWO_STRING *t = og::str(s, "LABEL_UNITS");
  return KWO_StrToSTRING(t->slen ? t->s : "");
}
KWO_VARIABLE *get_label_threshold(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpDouble(*dbl(s, "LABEL_THRESHOLD"));
}
KWO_VARIABLE *get_max_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(*dbl(s, "MAXVAL")); }
KWO_VARIABLE *get_min_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(*dbl(s, "MINVAL")); }
KWO_VARIABLE *get_map(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return op_data::copy_or_minus1(*ref(s, "MAPINFO")); }
KWO_VARIABLE *get_n_levels(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "NLEVELS")); }
KWO_VARIABLE *get_polygons(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return op_data::copy_or_minus1(*ref(s, "POLYGONS"));
}
KWO_VARIABLE *get_shade_range(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *t;
  auto *p = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_NOP, &t));
  p[0] = lng(s, "SHADERANGE")[0];
  p[1] = lng(s, "SHADERANGE")[1];
  return t;
}
KWO_VARIABLE *get_shading(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "SHADING")); }
KWO_VARIABLE *get_tickinterval(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpDouble(*dbl(s, "TICKINTERVAL"));
}
KWO_VARIABLE *get_ticklen(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(*dbl(s, "TICKLEN")); }
KWO_VARIABLE *get_use_text_alignments(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // Answered as a byte, unlike the other flags, which get_bit returns as a long.
  KWO_VARIABLE *t = byte_zero();
  t->value.c = (flags_of(s) & kUseTextAlignments) ? 1 : 0;
  return t;
}

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
// GEOMX, GEOMY and GEOMZ can be set but not read, as they are merged into one array. That array is
// read through GEOM, which in turn cannot be set.
constexpr unsigned short kIn = KWO_OG_INIT | KWO_OG_SET;

// In the order SETPROPERTY applies them; the data step runs where
// DATA_VALUES stands.
const KWO_OG_PROP g_props[] = {
    {"AM_PM", kIO, set_am_pm, get_am_pm},
    {"ANISOTROPY", kIO, set_anisotropy, get_anisotropy},
    {"ANTIALIAS", kIO, set_antialias, get_antialias},
    {"C_COLOR", kIO, set_c_color, get_c_color},
    {"C_FILL_PATTERN", kIO, set_c_fill_pattern, get_c_fill},
    {"C_LABEL_INTERVAL", kIO, set_label_interval, get_label_interval},
    {"C_LABEL_SHOW", kIO, set_label_show, get_label_show},
    {"C_LABEL_NOGAPS", kIO, set_label_nogaps, get_label_nogaps},
    {"C_LABEL_OBJECTS", kIO, set_label_objects, get_label_objects},
    {"C_LINESTYLE", kIO, set_c_linestyle, get_c_linestyle},
    {"C_THICK", kIO, set_c_thick, get_c_thick},
    {"C_USE_LABEL_COLOR", kIO, set_use_label_color, get_use_label_color},
    {"C_USE_LABEL_ORIENTATION", kIO, set_use_label_orientation, get_use_label_orientation},
    {"C_VALUE", kIO, set_c_value, get_c_value},
    {"PLANAR", kIO, set_in_data_step, get_planar},
    {"DOUBLE_DATA", kIO, set_in_data_step, get_double_data},
    {"DATA_VALUES", kIO, set_in_data_step, get_data},
    {"DOUBLE_GEOM", kIO, set_in_data_step, get_double_geom},
    {"DAYS_OF_WEEK", kIO, set_days, get_days},
    {"DOWNHILL", kIO, set_downhill, get_downhill},
    {"FILL", kIO, set_fill, get_fill},
    {"GEOMZ", kIn, set_in_data_step, nullptr},
    {"GEOMX", kIn, set_in_data_step, nullptr},
    {"GEOMY", kIn, set_in_data_step, nullptr},
    {"LABEL_FONT", kIO, set_label_font, get_label_font},
    {"LABEL_FORMAT", kIO, set_label_format, get_label_format},
    {"LABEL_FRMTDATA", kIO, set_label_frmtdata, get_frmtdata},
    {"LABEL_THRESHOLD", kIO, set_label_threshold, get_label_threshold},
    {"LABEL_UNITS", kIO, set_label_units, get_label_units},
    {"MAP_STRUCTURE", kIO, set_map, get_map},
    {"MAX_VALUE", kIO, set_max_value, get_max_value},
    {"MIN_VALUE", kIO, set_min_value, get_min_value},
    {"MONTHS", kIO, set_months, get_months},
    {"N_LEVELS", kIO, set_n_levels, get_n_levels},
    {"POLYGONS", kIO, set_polygons, get_polygons},
    {"SHADE_RANGE", kIO, set_shade_range, get_shade_range},
    {"SHADING", kIO, set_shading, get_shading},
    {"TICKINTERVAL", kIO, set_tickinterval, get_tickinterval},
    {"TICKLEN", kIO, set_ticklen, get_ticklen},
    {"DEPTH_OFFSET", kIO, set_depth_offset, get_depth_offset},
    {"USE_TEXT_ALIGNMENTS", kIO, set_use_text_alignments, get_use_text_alignments},
    {"GEOM", KWO_OG_GET, nullptr, get_geom},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// The fields of the ALL structure, ended by a null. DATA_VALUES, GEOM and MAP_STRUCTURE are not
// among them, so asking for ALL does not copy the bulk arrays, and ALL does not contain itself.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "AM_PM", "ANISOTROPY", "ANTIALIAS", "CLIP_PLANES", "COLOR", "COMPONENT_VERSION", "C_COLOR",
    "C_FILL_PATTERN", "C_LABEL_INTERVAL", "C_LABEL_NOGAPS", "C_LABEL_OBJECTS", "C_LABEL_SHOW", "C_LINESTYLE",
    "C_THICK", "C_USE_LABEL_COLOR", "C_USE_LABEL_ORIENTATION", "C_VALUE", "DAYS_OF_WEEK", "DEPTH_OFFSET",
    "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DOUBLE_DATA", "DOUBLE_GEOM", "DOWNHILL",
    "FILL", "HIDE", "LABEL_FONT", "LABEL_FORMAT", "LABEL_UNITS", "MAX_VALUE", "MIN_VALUE", "MONTHS", "NAME",
    "N_LEVELS", "PALETTE", "PARENT", "PLANAR", "POLYGONS", "SHADER", "SHADE_RANGE", "SHADING", "TICKINTERVAL",
    "TICKLEN", "USE_TEXT_ALIGNMENTS", "XCOORD_CONV", "XRANGE", "YCOORD_CONV", "YRANGE", "ZCOORD_CONV", "ZRANGE",
    nullptr};

void register_properties(KWO_HEAPVAR *s) {
  // Registered only when INIT is given REGISTER_PROPERTIES. Where a row offers names, they stand
  // in the order of the stored values: for DOWNHILL, 0 is Hide and 1 is Show.
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", 1, 0, 1, 1, "Anti-aliasing", ""},
      {"N_LEVELS", "Number of levels", 2, 0, 1, 0, "Number of levels", ""},
      {"PLANAR", "Projection", 9, 0, 1, 0, "Project onto plane", "Three-D,Planar"},
      {"FILL", "Fill contours", 1, 0, 1, 0, "Fill contours", ""},
      {"SHADING", "Shading", 9, 0, 1, 1, "Shading", "Flat,Gouraud"},
      {"MIN_VALUE", "Minimum value", 3, 0, 1, 1, "Minimum value to plot", ""},
      {"MAX_VALUE", "Maximum value", 3, 0, 1, 1, "Maximum value to plot", ""},
      {"DOWNHILL", "Downhill ticks", 9, 0, 1, 1, "Show downhill tickmarks", "Hide,Show"},
      {"TICKINTERVAL", "Downhill tick interval", 3, 0, 1, 1, "Distance between downhill tickmarks", ""},
      {"TICKLEN", "Downhill tick length", 3, 0, 1, 1, "Length of downhill tickmarks", ""},
      {"DEPTH_OFFSET", "Depth offset", 2, 0, 1, 1, "Depth offset in Z-buffer units", ""},
      {"ANISOTROPY", "Anisotropy", 0, 1, 0, 1, "Anisotropy correction factors", ""},
      {"C_COLOR", "Colors", 0, 1, 0, 1, "Level colors", ""},
      {"C_FILL_PATTERN", "Fill patterns", 0, 1, 0, 1, "Level fill patterns", ""},
      {"C_LINESTYLE", "Linestyles", 0, 1, 0, 1, "Linestyle", ""},
      {"C_THICK", "Thicknesses", 0, 1, 0, 1, "Line thickness", ""},
      {"C_VALUE", "Level values", 0, 1, 0, 1, "Level values", ""},
      {"C_LABEL_SHOW", "Show levels", 0, 1, 0, 1, "Show levels", ""},
  };
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
}

void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRCONTOURVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *lng(s, "DATA_FORMAT") = -1;
  *lng(s, "GEOM_FORMAT") = -1;
  for (int i = 0; i < 3; ++i) dbl(s, "ANISOTROPY")[i] = 1.0;
  // No flag means nothing is pinned or given. The range below starts as wide as doubles allow and
  // is replaced by follow_range when the first data arrive.
  flags_of(s) = 0;
  *dbl(s, "MAXVAL") = DBL_MAX;
  *dbl(s, "MINVAL") = -DBL_MAX;
  *lng(s, "NLEVELS") = 6;
  lng(s, "SHADERANGE")[0] = 0;
  lng(s, "SHADERANGE")[1] = 255;
  *lng(s, "SHADING") = 0;
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LEVELINFO")) = 0;
  *lng(s, "PRECISIONDATA") = *lng(s, "PRECISIONGEOM") = *lng(s, "PRECISIONGRAPH") = 0;
  *dbl(s, "TICKINTERVAL") = 0.2;
  *dbl(s, "TICKLEN") = 0.2;
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v, int action) {
  // An object read from a save file has to be upgraded before its tags are used, so the methods
  // that go through here do that first.
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  if (!igContourRestore(s, action, nullptr)) return nullptr;
  return s;
}

int contour_set(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action, KWO_VARIABLE *init_values) {
  // The data step reads the table's data keywords itself, once.
  KWO_ogApply(call, s, g_props);
  // Runs after the table's setters have been applied, so follow_range already sees a MIN_VALUE or
  // MAX_VALUE pinned by the same call.
  apply_data_step(s, call, init_values);
  // The superclass keywords are applied here for SETPROPERTY only; INIT passes init as 1 and skips
  // them.
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  // An error is raised after all keywords have been dealt with, so the accepted ones stay set.
  // Under MSG_SUPPRESS it is left in the call for the caller to find.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

// Tags that hold heap values belonging to this object. contour_cleanup drops them and
// igContourRestore exempts them again, so a new tag of this kind has to be added here. LABEL_FONT
// is absent because it refers to an object of the user.
const char *const kOwned[] = {"DATA", "GEOM", "C_COLOR", "C_FILLPATTERN", "C_LABEL_INTERVAL", "C_LABEL_NOGAPS",
                              "C_LABEL_OBJECTS", "C_LABEL_SHOW", "C_LINESTYLE", "C_THICK", "C_USE_LABEL_COLOR",
                              "C_USE_LABEL_ORIENTATION", "C_VALUE", "LABEL_DEFAULTS", "LABEL_FRMTDATA",
                              "POLYGONS", "MAPINFO"};

int contour_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!igContourRestore(s, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  // The device caches go before the records they point into. If that fails, cleanup stops and the
  // records stay alive.
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  // The user's label objects are not destroyed with the contour. Text objects among them just lose
  // their tie to it, so that they do not refer to a parent that is gone.
  if (KWO_VARIABLE *objs = held(s, "C_LABEL_OBJECTS"))
    for (KWO_HVID id : og::objrefs(objs))
      if (KWO_HEAPVAR *t = KWO_ogObject(id))
        if (KWO_ogIsA(id, "KWOGRTEXT")) igTextSetSubParent(t, 0);
  igContourFreeLevels(s);
  // The default label objects are released while their list still exists; the loop below then
  // drops the list itself.
  igContourReleaseDefaults(ref(s, "LABEL_DEFAULTS"));
  for (const char *t : kOwned) og_attr::drop(ref(s, t));
  for (const char *t : {"LABEL_FORMAT", "LABEL_UNITS"}) KWO_ogStoreText(og::str(s, t), "");
  for (auto [t, n] : {std::pair<const char *, int>{"AM_PM", 2}, {"DAYS_OF_WEEK", 7}, {"MONTHS", 12}})
    for (int i = 0; i < n; ++i) KWO_ogStoreText(&og::str(s, t)[i], "");
  igContourFreeLevels(s);
  KWO_ogSetRef(ref(s, "LABEL_FONT"), 0);
  // The superclass comes last, since the steps above still read this object's tags.
  return KWO_igGraphicCleanup(s, action, errstate);
}

KWO_VARIABLE *contour_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  return op_data::run_init(s, &call, set_defaults, [&] {
    // plain[0] is the object itself, so a positional data array is plain[1] and is present only
    // when n exceeds 1.
    KWO_VARIABLE *values = n > 1 ? plain[1] : nullptr;
    if (values) {
      // The size is checked before the precision is taken from the argument, so an oversized array
      // leaves the default precision. The refusal stays in the call.
      if ((values->flags & VAR_ARRAY) && values->value.arr->n_elts >= (KWO_MEMINT(1) << 31)) {
        op::refuse(&call, KWO_M_NOMEMINT64, KWO_VarName(values));
        return;
      }
      *lng(s, "PRECISIONDATA") = values->type == TYP_DOUBLE ? 1 : 0;
    }
    igGraphicSetReady(s, 1);
    if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) register_properties(s);
    // Errors are suppressed here and remain in the call, which run_init was given along with
    // contour_cleanup.
    contour_set(s, &call, 1, MSG_SUPPRESS, values);
  }, contour_cleanup);
}

void contour_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  contour_set(s, &k.call, 0, MSG_LONGJMP, nullptr);
}

void contour_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // Called for its effect on the tags: it brings C_VALUE, N_LEVELS, the value range and the
  // coordinate range up to date before they are read. Without it automatic levels would be missing
  // from the answer.
  igContourLevels(s);
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void contour_cleanup_method(int, KWO_VARIABLE *argv[], char *) {
  contour_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr);
}

// The finite range of one coordinate of n points (stride apart), or [0, 0].
void finite_range(const ContourRecord &k, bool geom, int comp, int64_t n, double out[2]) {
  // Starting with the ends crossed makes the empty case visible: if no finite value turns up, lo
  // stays above hi and the answer is [0, 0].
  double lo = INFINITY, hi = -INFINITY;
  for (int64_t i = 0; i < n; ++i) {
    double x;
    // Data without geometry lie on their own grid: with dnx 5, point 7 has x = 2, y = 1 and the
    // data value as z. For an empty grid n is 0, so the division by dnx is not reached.
    if (geom) x = k.precision_geom ? k.geom_d[static_cast<size_t>(3 * i + comp)] : k.geom_f[static_cast<size_t>(3 * i + comp)];
    else if (comp == 0) x = static_cast<double>(i % k.dnx);
    else if (comp == 1) x = static_cast<double>(i / k.dnx);
    else x = k.precision_data ? k.data_d[static_cast<size_t>(i)] : k.data_f[static_cast<size_t>(i)];
    if (std::isfinite(x)) {
      lo = std::fmin(lo, x);
      hi = std::fmax(hi, x);
    }
  }
  out[0] = lo <= hi ? lo : 0.0;
  out[1] = lo <= hi ? hi : 0.0;
}

KWO_VARIABLE *contour_getdataxyzrange(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  double r[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  ContourLevels *lv = igContourLevels(s);
  // With a map the vertices are in projected coordinates, so the answer is the graphic's range
  // that set_coord_range stored, not the range of the input.
  if (lv && held(s, "MAPINFO")) {
    const char *tags[3] = {"XRANGE", "YRANGE", "ZRANGE"};
    for (int a = 0; a < 3; ++a) std::copy(dbl(s, tags[a]), dbl(s, tags[a]) + 2, r[a]);
  } else if (lv) {
    const ContourRecord &k = lv->rec;
    const bool geom = k.geom_format == 3 || k.geom_format == 4;
    // The product is formed in 64 bits, as the two sizes are 32-bit.
    const int64_t n = geom ? static_cast<int64_t>(k.gnx) * k.gny : static_cast<int64_t>(k.dnx) * k.dny;
    for (int a = 0; a < 3; ++a) finite_range(k, geom, a, n, r[a]);
  }
  // The outputs are set even when there are no levels; they are then pairs of zeros.
  for (int a = 0; a < 3; ++a) og_gr::store_out(argv[1 + a], og_gr::pair_var(r[a][0], r[a][1]));
  return KWO_GettmpLong(1);
}

// The keyword table of a method's output keywords, made at its first call.
const KWO_OG_TABLE *output_table(const KWO_OG_PROP *props, const char *name) {
  const KWO_OG_PROP *lists[] = {props};
  return KWO_ogTableMake(name, lists, 1);
}

// Keyword processing of a method with positional arguments beside self.
struct MethodCall {
  KWO_OG_CALL call{};
  // The guard points to call and is declared after it, so it is destroyed first, while call still
  // exists.
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  MethodCall(const KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk) {
    KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_GET, plain);
  }
};

// The labels of one level as laid out for a destination.
void contour_getlabelinfo(int argc, KWO_VARIABLE *argv[], char *argk) {
  static const KWO_OG_PROP props[] = {{"LABEL_OBJECTS", KWO_OG_GET, nullptr, nullptr},
                                      {"LABEL_OFFSETS", KWO_OG_GET, nullptr, nullptr},
                                      {"LABEL_POLYLINES", KWO_OG_GET, nullptr, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};
  static const KWO_OG_TABLE *table = output_table(props, "KWOGRCONTOUR::GETLABELINFO");
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  MethodCall k(table, argc, argv, argk);
  KWO_VARIABLE *dest = argc > 1 ? argv[1] : nullptr;
  KWO_VARIABLE *objs = KWO_ogKw(&k.call, "LABEL_OBJECTS"), *offs = KWO_ogKw(&k.call, "LABEL_OFFSETS"),
               *polys = KWO_ogKw(&k.call, "LABEL_POLYLINES");
  // The outputs get their empty answers first: a null object, 0.0 and -1. Each early return below
  // then leaves them defined, for example for a level without labels.
  if (objs) og_gr::store_out(objs, KWO_GettmpObjRef(0));
  if (offs) og_gr::store_out(offs, KWO_GettmpFloat(0.0f));
  if (polys) og_gr::store_out(polys, KWO_GettmpLong(-1));
  const KWO_HVID did = dest && dest->type == TYP_OBJREF && !(dest->flags & VAR_ARRAY) ? dest->value.hvid : 0;
  if (!did || !KWO_ogObject(did) || !KWO_ogIsA(did, "KWOGRSRCDEST"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  if (!igContourRestore(s, MSG_LONGJMP, nullptr)) return;
  KWO_HEAPVAR *view = igFindParentView(s, nullptr, 0);
  if (!view) {
    KWO_Message(KWO_M_GR2_BADHERITAGE, MSG_INFO, "an KWOgrView");
    return;
  }
  KWO_HEAPVAR *d = KWO_ogObject(did);
  if (!igSrcDestSetCurrent(d, 1, MSG_SUPPRESS, nullptr)) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  struct Release {
    KWO_HEAPVAR *d;
    // Releases the destination on each way out after it was made current, the early returns
    // included. A new return below needs no release of its own.
    ~Release() { igSrcDestSetCurrent(d, 0, MSG_SUPPRESS, nullptr); }
  } release{d};
  ContourLevels *lv = igContourLevels(s);
  // If preparing the labels answers nonzero, the caches made for this contour are destroyed, so
  // that no drawing keeps using the earlier layout.
  if (lv && igContourPrepareLabels(s, d, view)) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
  }
  // Looked up again without computing, so the labels just prepared for this destination are the
  // ones reported.
  lv = igContourLevelsHeld(s);
  if (!lv) return;
  KWO_VarEnsureSimple(argv[2]);
  const KWO_LONG64 i = number(argv[2]);
  // Levels count from 0, so with 6 levels the valid numbers are 0 to 5. Other numbers give a
  // message and leave the empty answers.
  if (i < 0 || i >= lv->rec.nlevels) {
    KWO_Message(KWO_M_BADARGVAL, MSG_INFO, KWO_VarName(argv[2]));
    return;
  }
  if (static_cast<size_t>(i) >= lv->labels.size()) return;
  const ContourLabels &l = lv->labels[static_cast<size_t>(i)];
  if (!l.info) return;
  const KWO_MEMINT n = static_cast<KWO_MEMINT>(l.objects.size());
  if (objs) og_gr::store_out(objs, igContourObjrefVector(l.objects));
  if (offs) {
    KWO_VARIABLE *v = nullptr;
    auto *p = reinterpret_cast<float *>(KWO_MakeTempVector(TYP_FLOAT, n, KWO_ARR_INI_ZERO, &v));
    // The offsets are collected line by line, each line owning label_count slots from first_slot
    // on. The output has one element per label object, so the counts of all lines must add up to
    // n.
    for (const igLabeledPolyline &e : l.info->lines)
      for (int64_t q = 0; q < e.label_count; ++q) *p++ = l.info->offset[static_cast<size_t>(e.first_slot + q)];
    og_gr::store_out(offs, v);
  }
  if (polys) {
    KWO_VARIABLE *v = nullptr;
    auto *p = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, n, KWO_ARR_INI_ZERO, &v));
    std::copy(l.polylines.begin(), l.polylines.end(), p);
    og_gr::store_out(polys, v);
  }
}

// The vertex output of all levels.
KWO_VARIABLE *contour_getvertexdata(int argc, KWO_VARIABLE *argv[], char *argk) {
  static const KWO_OG_PROP props[] = {{"OUTCONN_INDICES", KWO_OG_GET, nullptr, nullptr},
                                      {"OUT_LABEL_OFFSETS", KWO_OG_GET, nullptr, nullptr},
                                      {"OUT_LABEL_POLYLINES", KWO_OG_GET, nullptr, nullptr},
                                      {"OUT_LABEL_STRINGS", KWO_OG_GET, nullptr, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};
  static const KWO_OG_TABLE *table = output_table(props, "KWOGRCONTOUR::GETVERTEXDATA");
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  MethodCall k(table, argc, argv, argk);
  ContourLevels *lv = igContourLevels(s);
  // Without levels the answer is 0 and the output arguments are left as they were.
  if (!lv) return KWO_GettmpInt(0);
  ContourOutput o;
  record_output(lv->rec.levels, lv->L, o);
  if (argc > 1) og_gr::store_out(argv[1], output_verts(lv->rec.levels, o, lv->precision));
  if (argc > 2) og_gr::store_out(argv[2], output_conn(o));
  if (KWO_VARIABLE *oi = KWO_ogKw(&k.call, "OUTCONN_INDICES")) og_gr::store_out(oi, output_indices(o));
  KWO_VARIABLE *lp = KWO_ogKw(&k.call, "OUT_LABEL_POLYLINES"), *lo = KWO_ogKw(&k.call, "OUT_LABEL_OFFSETS"),
               *ls = KWO_ogKw(&k.call, "OUT_LABEL_STRINGS");
  if (lp || lo || ls) {
    // The label layout is computed only if one of the three label outputs was asked for. Null
    // pointers tell igContourLabelOutputs which of them to leave out.
    igContourComputeLabels(s);
    KWO_VARIABLE *vp = nullptr, *vo = nullptr, *vs = nullptr;
    igContourLabelOutputs(*lv, lp ? &vp : nullptr, lo ? &vo : nullptr, ls ? &vs : nullptr);
    if (lp) og_gr::store_out(lp, vp);
    if (lo) og_gr::store_out(lo, vo);
    if (ls) og_gr::store_out(ls, vs);
  }
  // 1 means there is something to draw: both vertices and connectivity are present.
  return KWO_GettmpInt(o.V > 0 && o.C > 0 ? 1 : 0);
}

void contour_restore_method(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0], MSG_LONGJMP); }

// Objects left from an earlier session let their level records go.
void session_reset(KWO_HEAPVAR *hv) {
  // The reset is handed heap variables that may be empty, not structures or of another class, so
  // the tests come before any tag is touched.
  if (!hv || !(hv->value.flags & VAR_STRUCT) || !KWO_ogIsA(hv->id, "KWOGRCONTOUR")) return;
  if (hv->flags & KWO_HV_RESTORED) igContourRestore(hv, MSG_INFO, nullptr);
  igContourFreeLevels(hv);
}

// The two numbers are the smallest and largest argument counts, self included. The methods rely on
// them: GETDATAXYZRANGE requires exactly 4 and so writes argv[1] to argv[3] without a check, while
// GETVERTEXDATA takes 1 to 3 and tests argc.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(contour_init), "KWOGRCONTOUR::INIT", 1, 4, OG_KW, nullptr},
    {OG_FN(contour_getdataxyzrange), "KWOGRCONTOUR::GETDATAXYZRANGE", 4, 4, 0, nullptr},
    {OG_FN(contour_getvertexdata), "KWOGRCONTOUR::GETVERTEXDATA", 1, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(contour_setproperty), "KWOGRCONTOUR::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(contour_getproperty), "KWOGRCONTOUR::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(contour_cleanup_method), "KWOGRCONTOUR::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(contour_getlabelinfo), "KWOGRCONTOUR::GETLABELINFO", 3, 3, OG_KW, nullptr},
    {OG_FN(contour_restore_method), "KWOGRCONTOUR::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(igContourAdjustLabelOffsets), "KWOGRCONTOUR::ADJUSTLABELOFFSETS", 3, 3, 0, nullptr},
    {OG_FN(igContourDrawSelf), "KWOGRCONTOUR::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

ContourLevels *igContourLevels(KWO_HEAPVAR *s) {
  auto it = g_levels.find(s->id);
  // A held record is reused until a setter marks it stale. A missing record counts as stale too,
  // which is why igContourFreeLevels need not set a mark.
  if (it != g_levels.end() && !(flags_of(s) & kLevelsStale)) return (flags_of(s) & kNoLevels) ? nullptr : &it->second;
  flags_of(s) &= ~(kLevelsStale | kNoLevels);
  drop_levels(s->id);
  // References to elements of an unordered_map survive the insertion of others, so the pointer
  // returned stays good until drop_levels removes this object's entry.
  ContourLevels &lv = g_levels[s->id];
  std::vector<double> geom;
  load_record(s, lv.rec, geom);
  ContourRecord &k = lv.rec;
  if (!geom.empty()) {
    if (k.precision_geom) k.geom_d = std::move(geom);
    else k.geom_f.assign(geom.begin(), geom.end());
  }
  // Geometry alone: its z values are contoured.
  if (k.data_format != 1 && k.data_format != 2 && (k.geom_format == 3 || k.geom_format == 4)) {
    const size_t n = static_cast<size_t>(k.gnx) * k.gny;
    k.precision_data = k.precision_geom;
    k.data_d.clear();
    k.data_f.clear();
    for (size_t i = 0; i < n; ++i) {
      const double z = k.precision_geom ? k.geom_d[3 * i + 2] : k.geom_f[3 * i + 2];
      if (k.precision_data) k.data_d.push_back(z);
      else k.data_f.push_back(static_cast<float>(z));
    }
    k.data_format = k.geom_format == 4 ? 2 : 1;
    k.dnx = k.gnx;
    k.dny = k.gny;
    double lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i < n; ++i) {
      const double z = k.precision_data ? k.data_d[i] : k.data_f[i];
      if (std::isfinite(z)) lo = std::fmin(lo, z), hi = std::fmax(hi, z);
    }
    // If no z is finite, the range becomes 0 to 1, the same as for a contour whose data were
    // removed.
    if (!(lo <= hi)) lo = 0.0, hi = 1.0;
    // The range found goes through a copy so that pinned bounds win in the tags. k is then read
    // back from the tags: with z from 2 to 9 and a minimum pinned at 0, it gets 0 and 9.
    ContourRecord range = k;
    range.minval = lo;
    range.maxval = hi;
    follow_range(s, range);
    k.minval = *dbl(s, "MINVAL");
    k.maxval = *dbl(s, "MAXVAL");
  }
  KWO_VARIABLE *map = held(s, "MAPINFO");
  std::vector<double> values;
  if (!record_input(k, lv.in) || !record_compute(k, lv.in, map, values)) {
    // The flag tells igContourLevelsHeld and igContourComputeTicks that nothing usable exists. As
    // the record is dropped too, the next call here tries again.
    flags_of(s) |= kNoLevels;
    drop_levels(s->id);
    return nullptr;
  }
  // A new number makes device caches built from the previous record recognisable as out of date.
  lv.generation = ++g_generation;
  lv.precision = record_precision(k, map != nullptr);
  lv.projected = map != nullptr;
  // Bands lie between neighbouring levels, so 6 levels give 5 filled bands but 6 lines.
  lv.L = k.fill ? k.nlevels - 1 : k.nlevels;
  *lng(s, "PRECISIONGRAPH") = lv.precision;
  set_coord_range(s, k.levels, lv.L, lv.precision != 0);
  // Given levels are as many as C_VALUE holds.
  if (flags_of(s) & kLevelsGiven) *lng(s, "NLEVELS") = k.nlevels;
  // Automatic levels are answered as C_VALUE.
  if (!(flags_of(s) & kLevelsGiven)) {
    // kLevelsGiven stays off, so although the tag now holds values, the next computation is told
    // that they were not given and may choose others.
    og_attr::drop(ref(s, "C_VALUE"));
    KWO_VARIABLE *t;
    auto *p = reinterpret_cast<double *>(
        KWO_MakeTempVector(TYP_DOUBLE, static_cast<KWO_MEMINT>(values.size()), KWO_ARR_INI_NOP, &t));
    std::copy(values.begin(), values.end(), p);
    *ref(s, "C_VALUE") = og_attr::keep(t);
    op_data::exempt(*ref(s, "C_VALUE"));
  }
  // The fresh record has neither labels nor ticks yet, so both are left for their own steps.
  flags_of(s) |= kLabelsStale | kTicksStale;
  return &lv;
}

ContourLevels *igContourLevelsHeld(KWO_HEAPVAR *s) {
  // Does not compute anything and does not look at the stale mark, so the record can lag behind
  // the settings. Call igContourLevels first where current levels are needed.
  auto it = g_levels.find(s->id);
  return it == g_levels.end() || (flags_of(s) & kNoLevels) ? nullptr : &it->second;
}

void igContourComputeTicks(KWO_HEAPVAR *s) {
  if (!(flags_of(s) & kTicksStale)) return;
  // Cleared even if there are no levels to work on, because igContourLevels sets the mark again
  // when it makes some.
  flags_of(s) &= ~kTicksStale;
  auto it = g_levels.find(s->id);
  if (it == g_levels.end() || (flags_of(s) & kNoLevels)) return;
  ContourLevels &lv = it->second;
  // The ticks are part of the record, so caches made before this point must not be drawn any more.
  lv.generation = ++g_generation;
  const bool down = (flags_of(s) & kDownhill) != 0;
  double mn[3], mx[3], f[3];
  igContourDataRange(lv.in, mn, mx);
  igContourAnisotropy(mn, mx, dbl(s, "ANISOTROPY"), f);
  const KWO_LONG fl = flags_of(s);
  if (!((fl & kTickIntervalGiven) && (fl & kTickLenGiven))) {
    double g2 = 0;
    // The squared diagonal of the data range after the anisotropy factors. Extents of 3, 4 and 0
    // with factors of 1 give 25, so g is 5 and an automatic interval or length is 5 / 20 = 0.25.
    for (int a = 0; a < 3; ++a) g2 += ((mx[a] - mn[a]) * f[a]) * ((mx[a] - mn[a]) * f[a]);
    // A range without extent would give an interval of 0; taking 1 instead gives 0.05.
    const double g = g2 > 0 ? std::sqrt(g2) : 1.0;
    if (!(fl & kTickIntervalGiven)) *dbl(s, "TICKINTERVAL") = g / 20;
    if (!(fl & kTickLenGiven)) *dbl(s, "TICKLEN") = g / 20;
  }
  for (int i = 0; i < lv.L && i < static_cast<int>(lv.rec.levels.size()); ++i) {
    KWO_CONTOUR_LEVEL &level = lv.rec.levels[static_cast<size_t>(i)];
    if (!down) {
      // With DOWNHILL off, ticks from an earlier computation have to be removed, or they would
      // remain in the record.
      level.ticks.clear();
      continue;
    }
    // No ticks inside the label gaps of the level's lines.
    std::vector<std::vector<double>> gaps;
    // The gaps are known only if the labels were laid out before the ticks. Otherwise the list
    // stays empty and null is passed, meaning no gaps.
    if (static_cast<size_t>(i) < lv.labels.size() && lv.labels[static_cast<size_t>(i)].info)
      for (const igLabeledPolyline &e : lv.labels[static_cast<size_t>(i)].info->lines) gaps.push_back(e.gaps);
    igContourLevelTicks(level, lv.in, f, *dbl(s, "TICKINTERVAL"), *dbl(s, "TICKLEN"), lv.projected,
                        gaps.empty() ? nullptr : &gaps);
  }
}

void igContourFreeLevels(KWO_HEAPVAR *s) {
  drop_levels(s->id);
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LEVELINFO")) = 0;
}

int igContourRestore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // Does nothing for null or for an object of this session and answers 1, so it can be called at
  // the start of any method without a test.
  if (!s || !(s->flags & KWO_HV_RESTORED)) return 1;
  // The saving session's records are not ours.
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LEVELINFO")) = 0;
  // An entry under this heap id cannot describe the restored object. Marking the levels stale
  // makes the next request compute them from the restored tags.
  drop_levels(s->id);
  flags_of(s) |= kLevelsStale;
  if (!KWO_igGraphicRestore(s, 0, action, errstate)) return 0;
  for (const char *t : kOwned) op_data::exempt(*ref(s, t));
  // The saved default label texts name the saving session's contour: they
  // are made anew with the labels.
  igContourReleaseDefaults(ref(s, "LABEL_DEFAULTS"));
  // Comes last and is reached only if the superclass restore succeeded.
  og::settle_restored(s);
  return 1;
}

}  // namespace kwo_contour_og

void an_contour_obj_init() {
  using namespace kwo_contour_og;
  // The contour's own keywords are joined with those of the graphic and of the two component
  // lists, so one table serves all of them. The count passed below must match the number of lists.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRCONTOUR", lists, 4);
  og::register_table("KWOGRCONTOUR", g_table);
  // The second argument separates functions (1) from procedures (0).
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_ObjSetSessionResetFunc(KWO_StructDefGrContour(), session_reset);
}
