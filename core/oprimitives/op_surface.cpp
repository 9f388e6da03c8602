// KWOgrSurface: a grid of heights drawn as points, wires, filled cells,
// ruled lines or lego bars; creation, properties, the node array and its
// range, clean-up and the upgrade of restored objects. The geometry is in
// op_surface_mesh.cpp, drawing in op_surface_draw.cpp.
#include <cfloat>
#include <climits>
#include <cmath>

#include "kwo/og_data.h"
#include "kwo/og_graphic.h"
#include "kwo/op_surface.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_material.h"
#include "op_surface.h"
#include "op_util.h"

namespace {

// Null until op_surface_init builds it. INIT, SETPROPERTY and GETPROPERTY parse their keywords
// against it, so the registration has to run before a surface method is called.
KWO_OG_TABLE *g_table = nullptr;

// These helpers hand out pointers into the object's own tags, so writing through the result
// changes the surface at once. None of them marks the surface dirty; that is left to the caller.
KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return lng(s, "SURFACEFLAGS"); }
KWO_LONG64 number(KWO_VARIABLE *v) { return og::long64_of(v); }

// The heap variables the surface owns (DATA belongs to the data object).
const char *const kOwned[] = {"VERTCOLORS", "BTMCOLOR", "AMBIENT", "DIFFUSE", "SPECULAR", "EMISSION",
                              "NORMALS",    "TXTRCOORD"};

// What a SETPROPERTY call found to do once its keywords are applied.
struct Pending {
  // dirty asks for the surface's caches to be rebuilt, range for its XYZ range to be stored again.
  // Setters just raise them, so MAX_VALUE, MIN_VALUE and STYLE in one call lead to a single
  // store_range at the end.
  bool dirty = false, range = false;
};
// Shared by the setters and valid during one igSurfaceSetProperty call, which clears it first,
// reads it after the last setter and then puts the outer call's value back.
Pending g_pending;

using op_data::exempt;

void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  KWO_LONG *f = flags_of(s);
  *f = on ? (*f | bit) : (*f & ~bit);
}
// A flag keyword; answers whether the bit changed.
bool flag_changed(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  // The old state has to be read before set_flag overwrites it, otherwise the comparison would
  // find no change.
  const bool was = (*flags_of(s) & bit) != 0;
  set_flag(s, bit, on);
  return was != on;
}

// The texture image of the surface, marked so that its texture is rebuilt.
void texture_dirty(KWO_HEAPVAR *s) {
  // This marks the image object, not the surface. A setter that also needs the surface redrawn
  // must raise g_pending.dirty itself.
  if (KWO_ogIsA(*ref(s, "TXTRMAP"), "KWOGRGRAPHIC")) KWO_igGraphicSetDirty(KWO_ogObject(*ref(s, "TXTRMAP")), 1);
}

// ---- the node array

// The node array value, or null.
KWO_VARIABLE *nodes_of(KWO_HEAPVAR *s) {
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  // Nodes are interleaved x, y, z triples, hence the first dimension of 3 and the element type
  // FLOAT or DOUBLE. A [3, nx] array passes too and grid_of reads it as a single row. Other shapes
  // count as no nodes, so callers must handle null even when DATA is set.
  return d && (d->flags & VAR_ARRAY) && d->value.arr->n_dim >= 2 && d->value.arr->dim[0] == 3 &&
                 (d->type == TYP_FLOAT || d->type == TYP_DOUBLE)
             ? d
             : nullptr;
}

// An array positional or keyword value below 2^31 elements, else refused.
bool array_ok(KWO_VARIABLE *v, const char *name, KWO_OG_CALL *c) {
  // Structures and file variables can carry the array flag as well, but their data is not a plain
  // block of numbers, so they are refused together with scalars. Without a keyword name the
  // message uses the variable's own name.
  if (!(v->flags & VAR_ARRAY) || (v->flags & (VAR_STRUCT | VAR_FILE))) {
    op::refuse(c, KWO_M_NOTARRAY, name ? name : KWO_VarName(v));
    return false;
  }
  // grid_of narrows the dimensions to int32_t, so larger arrays must be stopped here, before they
  // become nodes.
  if (v->value.arr->n_elts > INT32_MAX) {
    op::refuse(c, KWO_M_NOMEMINT64, name ? name : KWO_VarName(v));
    return false;
  }
  return true;
}

// The range depends on the nodes, the style, the flags and the value bounds, so call this after
// those are stored. Without usable nodes it stores zeros on all three axes.
void store_range(KWO_HEAPVAR *s) {
  double mn[3], mx[3];
  igSurfaceDataRange(s, mn, mx);
  igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
}

// The node array converted to the precision and stored again.
void convert_nodes(KWO_HEAPVAR *s, KWO_LONG precision) {
  // Gives the array the type PRECISION asks for. When the type already matches, the conversion
  // returns the same variable and nothing is stored or marked.
  KWO_VARIABLE *d = nodes_of(s);
  if (!d) return;
  KWO_VARIABLE *conv = KWO_VarTypeConvert(d, precision ? TYP_DOUBLE : TYP_FLOAT);
  if (conv == d) return;
  // A real conversion made a temporary; the guard holds it until the function ends, after
  // igGraphicSetData has read it.
  og::Tmp held(conv);
  *ref(s, "DATA") = igGraphicSetData(s, conv, 1);
  // The change is dealt with here, so the data-dirty mark is cleared and GETPROPERTY does not
  // treat it as an outside change. g_pending.dirty still has the caches rebuilt, because they
  // referred to the former array.
  igGraphicSetDataDirty(s, 0);
  g_pending.dirty = true;
}

// Changes nothing in the surface, so set_dataz can call it before it touches PRECISION. store_z
// repeats the check because INIT calls it directly.
bool z_ok(KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!array_ok(v, "DATAZ", c)) return false;
  if (v->value.arr->n_dim != 2) {
    op::refuse(c, KWO_M_GR2_SURFZ2DIM);
    return false;
  }
  return true;
}

// Builds a fresh [3, nx, ny] node array from the heights and makes it DATA. PRECISION decides the
// element type, so it must have its final value before the call.
int store_z(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!z_ok(v, c)) return 0;
  const bool d = *lng(s, "PRECISION") == 1;
  og::Tmp z(nullptr);
  KWO_VARIABLE *zv = KWO_VarTypeConvert(v, d ? TYP_DOUBLE : TYP_FLOAT);
  // The guard takes only a variable the conversion created. When the type already fits, zv is the
  // caller's own value and must not be released here.
  if (zv != v) z.v = zv;
  const KWO_MEMINT nx = v->value.arr->dim[0], ny = v->value.arr->dim[1];
  const KWO_MEMINT dims[3] = {3, nx, ny};
  KWO_VARIABLE *out = nullptr;
  char *raw = KWO_MakeTempArray(d ? TYP_DOUBLE : TYP_FLOAT, 3, dims, KWO_ARR_INI_NOP, &out);
  og::Tmp held(out);
  KWO_VARIABLE *old = nodes_of(s);
  // New heights on a grid of the same size keep the x and y already stored. With another size, or
  // with no nodes before, x and y become column and row numbers and the given-XY bit is cleared,
  // since old coordinates would no longer match.
  const bool keep_xy = old && op_surf::grid_of(s, old).nx == nx && op_surf::grid_of(s, old).ny == ny;
  if (!keep_xy) set_flag(s, IG_SURF_XY_GIVEN, false);
  const UCHAR *zd = zv->value.arr->data;
  for (KWO_MEMINT n = 0; n < nx * ny; ++n) {
    // The first dimension runs fastest. With nx = 4, node n = 6 gets x = 6 % 4 = 2 and y = 6 / 4 =
    // 1.
    double x = static_cast<double>(n % nx), y = static_cast<double>(n / nx);
    if (keep_xy) {
      // The old nodes may have another type than the new ones, because PRECISION can change before
      // DATAZ is applied without the array being converted. Their own type therefore decides how
      // they are read.
      if (old->type == TYP_DOUBLE) {
        x = reinterpret_cast<const double *>(old->value.arr->data)[3 * n];
        y = reinterpret_cast<const double *>(old->value.arr->data)[3 * n + 1];
      } else {
        x = reinterpret_cast<const float *>(old->value.arr->data)[3 * n];
        y = reinterpret_cast<const float *>(old->value.arr->data)[3 * n + 1];
      }
    }
    if (d) {
      double *o = reinterpret_cast<double *>(raw) + 3 * n;
      o[0] = x, o[1] = y, o[2] = reinterpret_cast<const double *>(zd)[n];
    } else {
      float *o = reinterpret_cast<float *>(raw) + 3 * n;
      o[0] = static_cast<float>(x), o[1] = static_cast<float>(y), o[2] = reinterpret_cast<const float *>(zd)[n];
    }
  }
  *ref(s, "DATA") = igGraphicSetData(s, out, 1);
  // Must follow the assignment of DATA, since the range is read back from the stored nodes. The
  // old array was also needed up to the end of the loop for its x and y.
  store_range(s);
  igGraphicSetReady(s, 1);
  igGraphicSetDataDirty(s, 0);
  return 1;
}

// Whether DATAX (axis 0) or DATAY (axis 1) fits the nodes.
bool xy_ok(KWO_HEAPVAR *s, KWO_VARIABLE *v, int axis, KWO_OG_CALL *c) {
  const char *name = axis ? "DATAY" : "DATAX";
  // Coordinates are written into existing nodes, so heights have to come first. A missing DATA and
  // a DATA that no longer holds a node array get different messages.
  if (!*ref(s, "DATA")) {
    op::refuse(c, KWO_M_GR2_SURFNODATA, name, "Z");
    return false;
  }
  KWO_VARIABLE *d = nodes_of(s);
  if (!d) {
    op::refuse(c, KWO_M_OBJREF_BAD, "KWOgrSurface data");
    return false;
  }
  if (!array_ok(v, name, c)) return false;
  const KWO_MEMINT nx = op_surf::grid_of(s, d).nx, ny = op_surf::grid_of(s, d).ny;
  const int nd = v->value.arr->n_dim;
  if (nd != 1 && nd != 2) {
    op::refuse(c, KWO_M_GR2_SURFDATAXYDIMS, name);
    return false;
  }
  const KWO_MEMINT want = axis ? ny : nx;
  // A vector gives one value per column for DATAX or per row for DATAY; a matrix gives one per
  // node. On a 4 by 3 grid DATAX takes 4 elements or a 4 by 3 array, DATAY takes 3 elements or a 4
  // by 3 array.
  if ((nd == 1 && v->value.arr->n_elts != want) ||
      (nd == 2 && (v->value.arr->dim[0] != nx || v->value.arr->dim[1] != ny))) {
    op::refuse(c, KWO_M_GR2_SURFDATALEN, name);
    return false;
  }
  return true;
}

// DATAX (axis 0) or DATAY (axis 1) written into the nodes in place.
int store_xy(KWO_HEAPVAR *s, KWO_VARIABLE *v, int axis, KWO_OG_CALL *c) {
  if (!xy_ok(s, v, axis, c)) return 0;
  KWO_VARIABLE *d = nodes_of(s);
  const KWO_MEMINT nx = op_surf::grid_of(s, d).nx, ny = op_surf::grid_of(s, d).ny;
  const int nd = v->value.arr->n_dim;
  // The source is read as DOUBLE whatever its type, which leaves one read path; values are
  // narrowed only when the nodes are FLOAT. The guard stays empty when no copy was made.
  KWO_VARIABLE *cv = KWO_VarTypeConvert(v, TYP_DOUBLE);
  og::Tmp held(cv != v ? cv : nullptr);
  const double *src = reinterpret_cast<const double *>(cv->value.arr->data);
  for (KWO_MEMINT i = 0; i < ny; ++i)
    for (KWO_MEMINT j = 0; j < nx; ++j) {
      // On a 4 by 3 grid, row i = 1 and column j = 2 is node 6. A DATAY matrix is read at src[6],
      // a DATAY vector at src[1], and the value goes to element 3 * 6 + 1 = 19.
      const double val = nd == 2 ? src[i * nx + j] : src[axis ? i : j];
      const KWO_MEMINT at = 3 * (i * nx + j) + axis;
      if (d->type == TYP_DOUBLE)
        reinterpret_cast<double *>(d->value.arr->data)[at] = val;
      else
        reinterpret_cast<float *>(d->value.arr->data)[at] = static_cast<float>(val);
    }
  // Remembers that x and y came from the user and are no longer the column and row numbers store_z
  // fills in.
  set_flag(s, IG_SURF_XY_GIVEN, true);
  store_range(s);
  // The nodes were changed in place, so surfaces sharing the same DATA now see other coordinates
  // and have to be told. store_z needs no such call, as it stores a new array.
  igGraphicNotifyDataSharers(s);
  igGraphicSetDataDirty(s, 0);
  return 1;
}

// ---- setters, in the order SETPROPERTY applies them

int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  g_pending.dirty = true;
  return og_gr::set_ranged(lng(s, "ANTIALIAS"), v, 0, 3, "ANTIALIAS", c);
}
using op_mat::set_bottom;
using op_mat::set_material;
int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Any nonzero value means double. PRECISION is stored even when there are no nodes yet, so
  // heights given later are built in that type.
  const KWO_LONG want = number(v) != 0 ? 1 : 0;
  KWO_LONG *prec = lng(s, "PRECISION");
  const bool changed = want != *prec;
  *prec = want;
  // With DATAZ in the same call the nodes are about to be rebuilt in the new precision, so
  // converting the old ones would be wasted work. If DATAZ is then refused, set_dataz makes up for
  // the conversion.
  if (KWO_ogKw(c, "DATAZ") || !changed || !*ref(s, "DATA")) return 1;
  if (!nodes_of(s)) {
    op::refuse(c, KWO_M_OBJREF_BAD, "KWOgrSurface data");
    return 0;
  }
  convert_nodes(s, want);
  return 1;
}
int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  static const char *const kClasses[] = {"KWOGRSURFACE"};
  KWO_HEAPVAR *other = op_data::share_source(v, c, kClasses, 1);
  if (!other) return 0;
  *ref(s, "DATA") = igGraphicShareData(s, other);
  // The given-XY bit, the precision and the range describe the nodes, so they are taken over
  // together with them. The surface's own style and value bounds stay as they are.
  set_flag(s, IG_SURF_XY_GIVEN, (*flags_of(other) & IG_SURF_XY_GIVEN) != 0);
  *lng(s, "PRECISION") = *lng(other, "PRECISION");
  igGraphicCopyXYZRange(s, other);
  // These normals were computed from the former nodes and would shade the shared ones wrongly.
  igSurfaceFreeNormals(s);
  igGraphicSetReady(s, 1);
  g_pending.dirty = true;
  return 1;
}
int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The caches point into the node array, which the copy replaces.
  if (number(v) != 0 && *ref(s, "DATA")) g_pending.dirty = true;
  return op_data::set_reset_data(s, v, c, "KWOgrSurface data");
}
// A DOUBLE data keyword makes the surface double unless DOUBLE was given;
// only a value that will be taken does.
void promote_for(KWO_HEAPVAR *s, KWO_OG_CALL *c, KWO_VARIABLE *v, bool convert) {
  // An explicit DOUBLE keyword wins, even DOUBLE=0: double input is then narrowed to the FLOAT
  // nodes.
  if (KWO_ogKw(c, "DOUBLE") || v->type != TYP_DOUBLE) return;
  const bool was_float = *lng(s, "PRECISION") == 0;
  *lng(s, "PRECISION") = 1;
  // DATAX and DATAY write into the present nodes, so these are converted first and the new values
  // keep their full precision. set_dataz passes false, because store_z builds a new array anyway.
  if (convert && was_float) convert_nodes(s, 1);
}
int set_dataz(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!z_ok(v, c)) {
    // DOUBLE of the same call left its conversion to DATAZ.
    if (KWO_ogKw(c, "DOUBLE")) convert_nodes(s, *lng(s, "PRECISION"));
    return 0;
  }
  // Looks ahead to DATAX and DATAY, which are applied later. With FLOAT heights and a DOUBLE DATAX
  // the nodes are built as DOUBLE straight away instead of being converted a moment later.
  for (const char *k : {"DATAZ", "DATAX", "DATAY"})
    if (KWO_VARIABLE *x = KWO_ogKw(c, k)) promote_for(s, c, x, false);
  if (!store_z(s, v, c)) return 0;
  igSurfaceFreeNormals(s);
  g_pending.dirty = true;
  return 1;
}
int set_datay(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Checked before the promotion, so a refused value leaves PRECISION and the nodes as they were.
  // store_xy fetches the nodes again afterwards because the promotion may have replaced the array.
  if (!xy_ok(s, v, 1, c)) return 0;
  promote_for(s, c, v, true);
  if (!store_xy(s, v, 1, c)) return 0;
  igSurfaceFreeNormals(s);
  g_pending.dirty = true;
  return 1;
}
int set_datax(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!xy_ok(s, v, 0, c)) return 0;
  promote_for(s, c, v, true);
  if (!store_xy(s, v, 0, c)) return 0;
  igSurfaceFreeNormals(s);
  g_pending.dirty = true;
  return 1;
}
int set_hidden_lines(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  if (flag_changed(s, IG_SURF_HIDDEN_LINES, number(v) != 0)) g_pending.dirty = true;
  return 1;
}
int set_emission(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "EMISSION", v, c); }
// Styles 5 and 6 are Lego and Lego filled, counted from 0 in the STYLE list of
// register_properties.
bool lego(KWO_HEAPVAR *s) { return *lng(s, "STYLE") == 5 || *lng(s, "STYLE") == 6; }
int set_extended_lego(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  if (flag_changed(s, IG_SURF_EXTENDED_LEGO, number(v) != 0)) {
    g_pending.dirty = true;
    // igSurfaceDataRange takes the extended row and column into account for lego styles only, so
    // in other styles this bit leaves the range alone.
    if (lego(s)) g_pending.range = true;
  }
  return 1;
}
int set_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // An undefined value counts as accepted and keeps the current line style.
  if (v->type == TYP_UNDEFINED) return 1;
  return igLineStyleFromValue(v, lng(s, "LINESTYLE"), c);
}
int set_bound(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit, KWO_VARIABLE *v) {
  *dbl(s, tag) = KWO_DoubleScalar(v);
  // The bit is what makes the bound count. While it is clear, grid_of uses plus or minus DBL_MAX
  // and the getter answers from ZRANGE. No setter here clears it again.
  set_flag(s, bit, true);
  // A bound can change which nodes take part, so normals and range are both worked out afresh.
  igSurfaceFreeNormals(s);
  g_pending.dirty = g_pending.range = true;
  return 1;
}
int set_max_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  return set_bound(s, "MAXVALUE", IG_SURF_MAX_SET, v);
}
int set_min_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  return set_bound(s, "MINVALUE", IG_SURF_MIN_SET, v);
}
int set_shading(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "SHADING"), v, 0, 1, "SHADING", c);
}
using op_mat::set_shade_range;
using op_mat::set_shininess;
int set_show_skirt(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, IG_SURF_SHOW_SKIRT, number(v) != 0);
  g_pending.dirty = true;
  return 1;
}
int set_skirt(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *dbl(s, "SKIRT") = KWO_DoubleScalar(v);
  g_pending.dirty = true;
  return 1;
}
int set_ambient(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "AMBIENT", v, c); }
int set_diffuse(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "DIFFUSE", v, c); }
int set_specular(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "SPECULAR", v, c); }
int set_style(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Read before set_ranged overwrites it, so that setting the same style again costs no rebuild.
  const KWO_LONG was = *lng(s, "STYLE");
  if (!og_gr::set_ranged(lng(s, "STYLE"), v, 0, 6, "STYLE", c)) return 0;
  if (*lng(s, "STYLE") != was) {
    g_pending.dirty = true;
    // With the extended bit set, moving into or out of the lego styles changes the extent of the
    // data. The test is coarse: a change from 5 to 6 also stores the range again.
    if (*flags_of(s) & IG_SURF_EXTENDED_LEGO) g_pending.range = true;
    texture_dirty(s);
  }
  return 1;
}
int set_texture_coord(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Remembers whether coordinates existed. The image's texture is marked only when they appear or
  // vanish; replacing one set by another marks just the surface.
  const bool had = og_attr::held(*ref(s, "TXTRCOORD")) != nullptr;
  // A value that is no array removes the stored coordinates. An array must have 2 as its first
  // dimension, and a refused one leaves the old coordinates in place.
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(ref(s, "TXTRCOORD"));
  } else if (v->value.arr->dim[0] != 2) {
    op::refuse(c, KWO_M_GR2_BAD2DIMS, "TEXTURE_COORD", "2", "N");
    return 0;
  } else {
    op_data::store_copy(ref(s, "TXTRCOORD"), v, TYP_FLOAT);
  }
  g_pending.dirty = true;
  if (had != (og_attr::held(*ref(s, "TXTRCOORD")) != nullptr)) texture_dirty(s);
  return 1;
}
int set_texture_interp(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, IG_SURF_TEXTURE_INTERP, number(v) != 0);
  return 1;
}
int set_texture_highres(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "TXTRHIGHRES") = static_cast<KWO_LONG>(number(v));
  g_pending.dirty = true;
  texture_dirty(s);
  return 1;
}
int set_texture_map(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!op_mat::set_objref(ref(s, "TXTRMAP"), "TEXTURE_MAP", v, c)) return 0;
  g_pending.dirty = true;
  return 1;
}
using op_mat::set_thick;
int set_use_triangles(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  if (flag_changed(s, IG_SURF_USE_TRIANGLES, number(v) != 0)) g_pending.dirty = true;
  return 1;
}
int set_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  g_pending.dirty = true;
  return op_data::set_color_array(s, "VERTCOLORS", v, c);
}
int set_zero_opacity_skip(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // The flag holds the opposite of the keyword, so the cleared flags of a new surface mean that
  // skipping is on. ZERO_OPACITY_SKIP=0 sets the bit, and the getter inverts it back.
  set_flag(s, IG_SURF_ZERO_OPACITY_DRAW, number(v) == 0);
  g_pending.dirty = true;
  return 1;
}
int set_depth_offset(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "DEPTHOFFSET") = static_cast<KWO_LONG>(number(v));
  return 1;
}

// ---- getters

using op_data::copy_or_minus1;
KWO_VARIABLE *get_long(KWO_HEAPVAR *s, const char *t) { return KWO_GettmpLong(*lng(s, t)); }
KWO_VARIABLE *get_flag(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpLong((*flags_of(s) & bit) ? 1 : 0); }

KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "ANTIALIAS"); }
KWO_VARIABLE *get_bottom(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "BTMCOLOR")); }
KWO_VARIABLE *get_double(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "PRECISION") == 1 ? 1 : 0);
}
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  if (!out) return nullptr;  // the ALL structure has no DATA tag
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  if (d) {
    // The caller gets a copy of the whole node array, x and y included, so changing it does not
    // reach the surface.
    KWO_VARIABLE *r = KWO_Gettmp();
    KWO_VarCopy(d, r);
    return r;
  }
  return op::undefined_output(out);  // undefined when there is none
}
KWO_VARIABLE *get_hidden_lines(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_flag(s, IG_SURF_HIDDEN_LINES);
}
KWO_VARIABLE *get_emission(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "EMISSION")); }
KWO_VARIABLE *get_extended_lego(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_flag(s, IG_SURF_EXTENDED_LEGO);
}
KWO_VARIABLE *get_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return igLineStyleToValue(*lng(s, "LINESTYLE"));
}
KWO_VARIABLE *get_max_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // Without a bound set by the user the answer is the top of the stored Z range. surf_getproperty
  // refreshes that range before the getters run if the data was marked dirty.
  return KWO_GettmpDouble((*flags_of(s) & IG_SURF_MAX_SET) ? *dbl(s, "MAXVALUE") : dbl(s, "ZRANGE")[1]);
}
KWO_VARIABLE *get_min_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpDouble((*flags_of(s) & IG_SURF_MIN_SET) ? *dbl(s, "MINVALUE") : dbl(s, "ZRANGE")[0]);
}
KWO_VARIABLE *get_shading(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "SHADING"); }
using op_mat::get_shade_range;
KWO_VARIABLE *get_shininess(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "SHININESS")); }
KWO_VARIABLE *get_show_skirt(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_flag(s, IG_SURF_SHOW_SKIRT); }
KWO_VARIABLE *get_skirt(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(*dbl(s, "SKIRT")); }
KWO_VARIABLE *get_ambient(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "AMBIENT")); }
KWO_VARIABLE *get_diffuse(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "DIFFUSE")); }
KWO_VARIABLE *get_specular(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "SPECULAR")); }
KWO_VARIABLE *get_style(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "STYLE"); }
KWO_VARIABLE *get_texture_coord(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "TXTRCOORD"));
}
KWO_VARIABLE *get_texture_interp(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_flag(s, IG_SURF_TEXTURE_INTERP);
}
KWO_VARIABLE *get_texture_highres(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "TXTRHIGHRES"); }
// No extra count for the ALL structure's copy: its release gives none back.
KWO_VARIABLE *get_texture_map(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpObjRef(KWO_ogLive(*ref(s, "TXTRMAP"), nullptr));
}
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "THICK")); }
KWO_VARIABLE *get_use_triangles(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_flag(s, IG_SURF_USE_TRIANGLES);
}
KWO_VARIABLE *get_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "VERTCOLORS"));
}
KWO_VARIABLE *get_zero_opacity_skip(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & IG_SURF_ZERO_OPACITY_DRAW) ? 0 : 1);
}
KWO_VARIABLE *get_depth_offset(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "DEPTHOFFSET"); }

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
// For keywords that can be set but not read; the nodes they produce are read back through DATA.
constexpr unsigned short kIn = KWO_OG_INIT | KWO_OG_SET;

// The order matters. DOUBLE comes before DATAZ, which relies on PRECISION being settled, and DATAZ
// comes before DATAY and DATAX, which are measured against the new grid. ALL has no getter because
// surf_getproperty answers it after the other keywords.
const KWO_OG_PROP g_props[] = {
    {"ANTIALIAS", kIO, set_antialias, get_antialias},
    {"BOTTOM", kIO, set_bottom, get_bottom},
    {"DOUBLE", kIO, set_double, get_double},
    {"SHARE_DATA", kIn, set_share_data, nullptr},
    {"RESET_DATA", kIn, set_reset_data, nullptr},
    {"DATAZ", kIn, set_dataz, nullptr},
    {"DATAY", kIn, set_datay, nullptr},
    {"DATAX", kIn, set_datax, nullptr},
    {"HIDDEN_LINES", kIO, set_hidden_lines, get_hidden_lines},
    {"EMISSION", kIO, set_emission, get_emission},
    {"EXTENDED_LEGO", kIO, set_extended_lego, get_extended_lego},
    {"LINESTYLE", kIO, set_linestyle, get_linestyle},
    {"MAX_VALUE", kIO, set_max_value, get_max_value},
    {"MIN_VALUE", kIO, set_min_value, get_min_value},
    {"SHADING", kIO, set_shading, get_shading},
    {"SHADE_RANGE", kIO, set_shade_range, get_shade_range},
    {"SHININESS", kIO, set_shininess, get_shininess},
    {"SHOW_SKIRT", kIO, set_show_skirt, get_show_skirt},
    {"SKIRT", kIO, set_skirt, get_skirt},
    {"AMBIENT", kIO, set_ambient, get_ambient},
    {"DIFFUSE", kIO, set_diffuse, get_diffuse},
    {"SPECULAR", kIO, set_specular, get_specular},
    {"STYLE", kIO, set_style, get_style},
    {"TEXTURE_COORD", kIO, set_texture_coord, get_texture_coord},
    {"TEXTURE_INTERP", kIO, set_texture_interp, get_texture_interp},
    {"TEXTURE_HIGHRES", kIO, set_texture_highres, get_texture_highres},
    {"TEXTURE_MAP", kIO, set_texture_map, get_texture_map},
    {"THICK", kIO, set_thick, get_thick},
    {"USE_TRIANGLES", kIO, set_use_triangles, get_use_triangles},
    {"VERT_COLORS", kIO, set_vert_colors, get_vert_colors},
    {"ZERO_OPACITY_SKIP", kIO, set_zero_opacity_skip, get_zero_opacity_skip},
    {"DEPTH_OFFSET", kIO, set_depth_offset, get_depth_offset},
    {"DATA", KWO_OG_GET, nullptr, get_data},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// Tags of the ALL structure, ended by null. Some, such as NAME and PALETTE, come from the common
// property lists and not from g_props. DATA is left out, as get_data has no answer without an
// output variable.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "AMBIENT",       "ANTIALIAS",     "BOTTOM",          "CLIP_PLANES",        "COLOR",
    "COMPONENT_VERSION", "DEPTH_OFFSET", "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE",
    "DIFFUSE",       "DOUBLE",        "EMISSION",      "EXTENDED_LEGO",   "HIDDEN_LINES",       "HIDE",
    "LINESTYLE",     "MAX_VALUE",     "MIN_VALUE",     "NAME",            "PALETTE",            "PARENT",
    "SHADER",        "SHADE_RANGE",   "SHADING",       "SHININESS",       "SHOW_SKIRT",         "SKIRT",
    "SPECULAR",      "STYLE",         "TEXTURE_COORD", "TEXTURE_HIGHRES", "TEXTURE_INTERP",     "TEXTURE_MAP",
    "THICK",         "USE_TRIANGLES", "VERT_COLORS",   "XCOORD_CONV",     "XRANGE",             "YCOORD_CONV",
    "YRANGE",        "ZCOORD_CONV",   "ZERO_OPACITY_SKIP", "ZRANGE",      nullptr};

void register_properties(KWO_HEAPVAR *s) {
  // The position of a name in an enumerated list is the value stored, so Points is 0 and Lego
  // filled is 6. Reordering a list would change what a choice means.
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", itPropBoolean, 0, 1, 1, "Anti-aliasing", ""},
      {"BOTTOM", "Bottom color", itPropColor, 0, 1, 0, "Bottom color", ""},
      {"MIN_VALUE", "Minimum value", itPropFloat, 0, 1, 1, "Minimum value to plot", ""},
      {"MAX_VALUE", "Maximum value", itPropFloat, 0, 1, 1, "Maximum value to plot", ""},
      {"STYLE", "Surface style", itPropEnumlist, 0, 1, 0, "Surface style",
       "Points,Wire mesh,Filled,Ruled XZ,Ruled YZ,Lego,Lego filled"},
      {"SHADING", "Fill shading", itPropEnumlist, 0, 1, 1, "Shading", "Flat,Gouraud"},
      {"USE_TRIANGLES", "Draw method", itPropEnumlist, 0, 1, 1, "Use triangles instead of quads", "Quads,Triangles"},
      {"LINESTYLE", "Line style", itPropLinestyle, 0, 1, 1, "Line style", ""},
      {"THICK", "Line thickness", itPropThickness, 0, 1, 0, "Line thickness", ""},
      {"HIDDEN_LINES", "Remove hidden lines", itPropBoolean, 0, 1, 1, "Hidden line removal", ""},
      {"EXTENDED_LEGO", "Show last lego row/column", itPropBoolean, 0, 1, 1, "Extended lego", ""},
      {"SHOW_SKIRT", "Show skirt", itPropBoolean, 0, 1, 0, "Show skirt", ""},
      {"SKIRT", "Skirt edge height", itPropFloat, 0, 1, 1, "Z value of skirt edge", ""},
      {"DEPTH_OFFSET", "Depth offset", itPropInteger, 0, 1, 1, "Depth offset in Z-buffer units", ""},
      {"TEXTURE_MAP", "Texture map", itPropUserdef, 0, 0, 1, "Texture map", ""},
      {"TEXTURE_INTERP", "Texture interpolation", itPropEnumlist, 0, 1, 1, "Interpolation",
       "Nearest neighbor,Bilinear"},
      {"TEXTURE_HIGHRES", "Texture hires", itPropEnumlist, 0, 1, 1, "High-resolution texture",
       "No tiling,LOD Tiling,Tiling"},
      {"VERT_COLORS", "Vertex colors", itPropUserdef, 0, 0, 1, "Vertex colors", ""},
      {"ZERO_OPACITY_SKIP", "Skip zero opacity", itPropBoolean, 0, 1, 1, "Skip zero opacity textured polygon pixels",
       ""},
  };
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
  op_mat::register_materials(s, 1);
}

using op_mat::default_materials;

void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRSURFACEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *ref(s, "DATA") = 0;
  *lng(s, "PRECISION") = 0;
  *dbl(s, "SKIRT") = 0.0;
  // The references have to be zero before anything can fail, because igSurfaceCleanup drops each
  // of them when INIT is given up.
  for (const char *t : kOwned) *ref(s, t) = 0;
  *flt(s, "SHININESS") = 25.0f;
  *flags_of(s) = 0;
  *lng(s, "LINESTYLE") = 0;
  *dbl(s, "MAXVALUE") = DBL_MAX;
  *dbl(s, "MINVALUE") = -DBL_MAX;
  *lng(s, "SHADING") = 0;
  lng(s, "SHADERANGE")[0] = 0;
  lng(s, "SHADERANGE")[1] = 255;
  *lng(s, "STYLE") = 1;
  *ref(s, "TXTRMAP") = 0;
  *lng(s, "TXTRHIGHRES") = 0;
  *flt(s, "THICK") = 1.0f;
  *lng(s, "DEPTHOFFSET") = 0;
  *lng(s, "ANTIALIAS") = 0;
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  // A restored object is brought up to date before a method reads its tags. Property methods
  // should therefore take their object from here and not from KWO_ogSelf.
  if (s->flags & KWO_HV_RESTORED) igSurfaceRestore(s, 0, MSG_LONGJMP, nullptr);
  return s;
}

KWO_VARIABLE *surf_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  // Slot 0 of plain is the object itself, so n - 1 and plain + 1 pass on just the Z, X and Y
  // arguments, at most three.
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  igSurfaceInit(s, &call, n - 1, plain + 1, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void surf_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  igSurfaceSetProperty(s, &k.call, 0, MSG_LONGJMP);
}

void surf_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // The surface's own setters clear this mark, so finding it set means the nodes changed from
  // elsewhere, for instance through a sharing surface. Normals, precision and range are brought in
  // line before any property is answered.
  if (igGraphicGetDataDirty(s)) {
    igSurfaceFreeNormals(s);
    if (KWO_VARIABLE *d = nodes_of(s)) *lng(s, "PRECISION") = op_data::precision_of(d);
    store_range(s);
    igGraphicSetDataDirty(s, 0);
  }
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  // Done last, after the single keywords of the surface and of the common graphic have been
  // answered.
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void surf_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  igSurfaceCleanup(s, MSG_LONGJMP, nullptr);
}

void surf_restore(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0]); }

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(surf_init), "KWOGRSURFACE::INIT", 1, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(surf_setproperty), "KWOGRSURFACE::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(surf_getproperty), "KWOGRSURFACE::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(surf_cleanup), "KWOGRSURFACE::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(surf_restore), "KWOGRSURFACE::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(op_surf::draw_self), "KWOGRSURFACE::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

extern "C" {

// Errors gather in call->error and are raised at the end according to action. Answers 1 for a
// usable surface and 0 when everything has been cleaned up again.
int igSurfaceInit(KWO_HEAPVAR *s, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action) {
  if (!KWO_igGraphicInit(s, call, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(call, action);  // the common step cleaned the graphic up
    return 0;
  }
  // From here on each failure path goes through igSurfaceCleanup, which needs these tags to hold
  // defined values.
  set_defaults(s);
  try {
    if (nargs > 0) {
      bool ok = true;
      KWO_LONG prec = 0;
      for (int i = 0; i < nargs && ok; ++i) {
        ok = array_ok(args[i], nullptr, call);
        // One DOUBLE argument makes the whole surface double, so FLOAT heights with a DOUBLE X are
        // stored as DOUBLE. The DOUBLE keyword below overrides this either way.
        if (args[i]->type == TYP_DOUBLE) prec = 1;
      }
      if (KWO_VARIABLE *d = KWO_ogKw(call, "DOUBLE")) prec = number(d) != 0 ? 1 : 0;
      *lng(s, "PRECISION") = prec;
      // Heights go first because they create the nodes that X and Y are checked against and
      // written into. Valid calls have Z alone or all of Z, X and Y; exactly two arguments are
      // refused.
      if (ok && store_z(s, args[0], call)) {
        if (nargs == 2) {
          op::refuse(call, KWO_M_GR2_SURFBADXY);
        } else if (nargs >= 3 && store_xy(s, args[1], 0, call) && store_xy(s, args[2], 1, call)) {
          igGraphicSetReady(s, 1);
        }
      }
    }
    if (!call->error) {
      if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) register_properties(s);
      // Keywords are applied after the arguments, so a DATAZ keyword replaces the heights given by
      // position. Raising is suppressed to let the clean-up below run first.
      igSurfaceSetProperty(s, call, 1, MSG_SUPPRESS);
      if (!call->error) default_materials(s, call);
    }
  } catch (...) {
    igSurfaceCleanup(s, MSG_INFO, nullptr);
    throw;
  }
  if (call->error) {
    // Clean-up comes before the raise, since with MSG_LONGJMP control may not return here.
    igSurfaceCleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(call, action);
    return 0;
  }
  return 1;
}

int igSurfaceSetProperty(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  const Pending outer = g_pending;  // a setter may end up in another surface's call
  g_pending = Pending{};
  // A new surface has nothing cached yet, so it starts dirty whichever keywords were given.
  if (init) g_pending.dirty = true;
  try {
    KWO_ogApply(call, s, g_props);
  } catch (...) {
    g_pending = outer;
    throw;
  }
  // The outer state goes back before the steps below, so whatever they set off finds the outer
  // call's marks. The marks are acted on even after an error, because keywords applied before the
  // refused one have already changed the surface.
  const Pending done = g_pending;
  g_pending = outer;
  if (done.dirty) KWO_igGraphicSetDirty(s, 1);
  if (done.range) store_range(s);
  // During INIT the common properties were already handled by KWO_igGraphicInit, which received
  // the same call.
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  // With MSG_SUPPRESS the error stays in call->error and the caller has to look at the result or
  // at that field.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

int igSurfaceRestore(KWO_HEAPVAR *s, int mode, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!KWO_igGraphicRestore(s, mode, action, errstate)) return 0;
  if (*og::i16(s, "KWOGRSURFACEVERSION") < 610) {
    *flt(s, "SHININESS") = 25.0f;
    // Mode 0 is the normal upgrade. Clean-up passes mode 1, which skips making materials and
    // descriptors for an object that is about to go.
    if (mode == 0 && !default_materials(s, nullptr)) return 0;
    // Material descriptors are added only when the saved object had property descriptors
    // registered.
    if (mode == 0 && KWO_ogObject(*ref(s, "PROPERTYDESCRIPTORS"))) op_mat::register_materials(s, 0);
  }
  exempt(*ref(s, "DATA"));
  for (const char *t : kOwned) exempt(*ref(s, t));
  og::settle_restored(s);
  return 1;
}

int igSurfaceCleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // A restored object must be settled before its tags can be released; if that fails, nothing has
  // been dropped yet.
  if ((s->flags & KWO_HV_RESTORED) && !igSurfaceRestore(s, 1, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  for (const char *t : kOwned) og_attr::drop(ref(s, t));
  *ref(s, "DATA") = 0;
  // The texture image is another object that the surface only refers to, so it is not in kOwned
  // and just the reference is given up.
  KWO_ogSetRef(ref(s, "TXTRMAP"), 0);
  return KWO_igGraphicCleanup(s, action, errstate);
}

void igSurfaceFreeNormals(KWO_HEAPVAR *s) {
  KWO_HVID *n = ref(s, "NORMALS");
  // Without live normals there is nothing to drop and the surface is not marked. Setters that need
  // a rebuild in any case raise g_pending.dirty as well.
  if (!*n || !KWO_HeapVarHashFind(*n)) return;
  og_attr::drop(n);
  // Marked directly and not through g_pending, because surf_getproperty calls this outside a
  // SETPROPERTY run, where nobody would read the pending marks.
  KWO_igGraphicSetDirty(s, 1);
}

void igSurfaceDataRange(KWO_HEAPVAR *s, double mn[3], double mx[3]) {
  // Gives callers defined values when there are no usable nodes.
  for (int k = 0; k < 3; ++k) mn[k] = mx[k] = 0;
  KWO_VARIABLE *d = nodes_of(s);
  if (!d) return;
  igSurfaceGrid g = op_surf::grid_of(s, d);
  // Extended lego widens the range only when the bit and a lego style come together; the bit alone
  // is ignored.
  const bool ext = (g.flags & IG_SURF_EXTENDED_LEGO) && (g.style == 5 || g.style == 6);
  op_surf::range_of(&g, ext, mn, mx);
}

}  // extern "C"

void op_surface_init() {
  // The surface's own keywords are joined with those of the common graphic and the two component
  // lists, so one parse accepts them all. The count passed below must match this array.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRSURFACE", lists, 4);
  og::register_table("KWOGRSURFACE", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}

namespace op_surf {

// Gathers what the geometry code needs into one record. nodes points into d's array and is not a
// copy, so the record must not be used after DATA is replaced or converted. Style, flags and
// bounds are those at the time of the call.
igSurfaceGrid grid_of(KWO_HEAPVAR *s, KWO_VARIABLE *d) {
  igSurfaceGrid g{};
  g.nodes = d->value.arr->data;
  // A sharing surface may have converted the nodes: their own type rules.
  g.is_double = d->type == TYP_DOUBLE ? 1 : 0;
  g.nx = static_cast<int32_t>(d->value.arr->dim[1]);
  // A [3, nx] array has no third dimension and counts as a grid with one row.
  g.ny = d->value.arr->n_dim >= 3 ? static_cast<int32_t>(d->value.arr->dim[2]) : 1;
  g.style = *lng(s, "STYLE");
  g.flags = *flags_of(s);
  // Unset bounds become the widest possible ones, so users of the record can compare heights
  // against them without looking at the flags.
  g.maxvalue = (g.flags & IG_SURF_MAX_SET) ? *dbl(s, "MAXVALUE") : DBL_MAX;
  g.minvalue = (g.flags & IG_SURF_MIN_SET) ? *dbl(s, "MINVALUE") : -DBL_MAX;
  g.skirt = *dbl(s, "SKIRT");
  return g;
}

}  // namespace op_surf
