// KWOgrPolygon: filled, outlined or point-drawn polygon meshes; creation,
// properties, clean-up and the upgrade of restored objects. Drawing is in
// op_polygon_draw.cpp.
#include <climits>
#include <cmath>
#include <string>

#include "kwo/og_data.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_material.h"
#include "op_polygon.h"
#include "op_util.h"

namespace {

// Filled once by op_polygon_init and then read by poly_init, poly_setproperty and poly_getproperty
// to sort their keywords, so op_polygon_init must run before a polygon method is called.
KWO_OG_TABLE *g_table = nullptr;

using op_poly::flags_of;
// These three return pointers into the object's own instance data, so assigning through them
// changes the object at once. The type is a plain cast: the helper has to match how the tag is
// declared, since neither the compiler nor the helper can tell a LONG tag from a FLOAT one.
KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }

// The pointer heap variables the polygon owns (DATA belongs to the data object).
const char *const kOwned[] = {"POLYGONS", "TXTRCOORD", "NORMALS", "VERTCOLORS", "PARTCOLORS", "PARTHIDE",
                              "BTMCOLOR", "AMBIENT",   "DIFFUSE", "SPECULAR",   "EMISSION"};

using op_data::exempt;
using op_data::store_copy;

KWO_LONG64 number(KWO_VARIABLE *v) { return og::long64_of(v); }

// ---- setters, in the order SETPROPERTY applies them

int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "ANTIALIAS"), v, 0, 3, "ANTIALIAS", c);
}
using op_mat::set_bottom;
using op_mat::set_material;
int set_emission(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "EMISSION", v, c); }
int set_ambient(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "AMBIENT", v, c); }
int set_diffuse(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "DIFFUSE", v, c); }
int set_specular(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_material(s, "SPECULAR", v, c); }

using op_mat::set_objref;
// The tag is spelled FILLPATTERN and the keyword FILL_PATTERN; TXTRMAP and TEXTURE_MAP differ in
// the same way. Both tags hold counted object references, so they are not in kOwned, and
// igPolygonCleanup lets them go through KWO_ogSetRef instead.
int set_fill_pattern(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_objref(ref(s, "FILLPATTERN"), "FILL_PATTERN", v, c);
}
int set_texture_map(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_objref(ref(s, "TXTRMAP"), "TEXTURE_MAP", v, c);
}

// Changes one bit of the shared flag word and leaves the others, among them the REJECT value, as
// they are.
void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  KWO_LONG *f = flags_of(s);
  *f = on ? (*f | bit) : (*f & ~bit);
}
int set_hidden_lines(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, IG_POLY_HIDDEN_LINES, number(v) != 0);
  return 1;
}
int set_texture_interp(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, IG_POLY_TEXTURE_INTERP, number(v) != 0);
  return 1;
}
// The stored bit has the opposite sense to the keyword: ZERO_OPACITY_SKIP = 0 sets
// IG_POLY_ZERO_OPACITY_DRAW, and a nonzero value clears it. The getter turns it round again.
int set_zero_opacity_skip(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, IG_POLY_ZERO_OPACITY_DRAW, number(v) == 0);
  return 1;
}
int set_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return igLineStyleFromValue(v, lng(s, "LINESTYLE"), c);
}

// NORMALS [3, n] and TEXTURE_COORD [2, n]: FLOAT copies; a scalar removes.
int set_shaped(KWO_HEAPVAR *s, const char *tag, const char *kw, KWO_MEMINT first, const char *first_text,
               KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // A scalar of whatever value counts as "remove": the held array is dropped and the call
  // succeeds.
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(ref(s, tag));
    return 1;
  }
  // The leading dimension alone is tested. For NORMALS, an array [3, 8] passes as eight normals,
  // while [8, 3] has dim[0] = 8 and is refused with the old array still in place.
  if (v->value.arr->dim[0] != first) {
    op::refuse(c, KWO_M_GR2_BAD2DIMS, kw, first_text, "N");
    return 0;
  }
  store_copy(ref(s, tag), v, TYP_FLOAT);
  return 1;
}
// The flag is cleared after the value is accepted, so a refused array leaves computed normals
// marked as computed. Once it is clear, igPolygonDropAutoNormals leaves the caller's array alone,
// and get_normals returns a copy of it instead of -1.
int set_normals(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!set_shaped(s, "NORMALS", "NORMALS", 3, "3", v, c)) return 0;
  set_flag(s, IG_POLY_AUTO_NORMALS, false);
  return 1;
}
int set_texture_coord(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_shaped(s, "TXTRCOORD", "TEXTURE_COORD", 2, "2", v, c);
}

int set_part_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_color_array(s, "PARTCOLORS", v, c); }
int set_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_color_array(s, "VERTCOLORS", v, c); }

int set_part_hide(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_list(s, "PARTHIDE", nullptr, TYP_BYTE, v, c); }
// The element type matters beyond storage: igPolygonSetProperty casts the held POLYGONS data to
// KWO_LONG, so it must stay TYP_LONG whatever type the caller passed.
int set_polygons(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_list(s, "POLYGONS", nullptr, TYP_LONG, v, c); }

// The value is checked in a local first, so a refused REJECT leaves the flag word untouched. It is
// then written unshifted into the bits of IG_POLY_REJECT_MASK, and get_reject reads it back
// unshifted. The mask therefore has to cover the lowest two bits, enough for 0 to 2.
int set_reject(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG r = 0;
  if (!og_gr::set_ranged(&r, v, 0, 2, "REJECT", c)) return 0;
  *flags_of(s) = (*flags_of(s) & ~IG_POLY_REJECT_MASK) | r;
  return 1;
}
int set_shading(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "SHADING"), v, 0, 1, "SHADING", c);
}
using op_mat::set_shade_range;
using op_mat::set_shininess;
// The numbers follow the list "Points,Lines,Filled" in register_properties: 0, 1 and 2. A new
// polygon starts at 2, filled.
int set_style(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "STYLE"), v, 0, 2, "STYLE", c);
}
// STENCIL_BUFFER_FILL is not in kDirtying, so igPolygonSetProperty does not mark the polygon dirty
// for it; the setter does so itself, and just for an accepted value.
int set_stencil(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!og_gr::set_ranged(lng(s, "STENCIL_BUFFER_FILL"), v, 0, 1, "STENCIL_BUFFER_FILL", c)) return 0;
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}
using op_mat::set_thick;

using op_data::precision_of;
int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_share_data(s, v, c); }
int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_reset_data(s, v, c, "KWOgrPolygon data");
}
int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_double(s, v, c, "KWOgrPolygon data", 0);
}

// The precision follows the new data only once they are taken: a refused
// value leaves the polygon as it was.
int set_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // With DOUBLE in the same call, PRECISION is taken as it stands, because DOUBLE comes before
  // DATA in g_props and has been applied by now. Without it, DOUBLE data raise the precision to 1,
  // but FLOAT data do not lower it: a polygon already at 1 that is given FLOAT vertices stays at
  // 1.
  const KWO_LONG prec = !KWO_ogKw(c, "DOUBLE") && v->type == TYP_DOUBLE ? 1 : *lng(s, "PRECISION");
  KWO_VARIABLE *args[1] = {v};
  // The last argument is false, so the vertices go through igGraphicSetData; igPolygonInit passes
  // true and gets a new data object instead.
  if (!op_poly::store_vertices(s, 1, args, prec, c, false)) {
    op_data::follow_double(s, c, 0);
    return 0;
  }
  *lng(s, "PRECISION") = prec;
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
KWO_VARIABLE *get_ref(KWO_HVID id) { return KWO_GettmpObjRef(KWO_ogLive(id, nullptr)); }

KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "ANTIALIAS"); }
KWO_VARIABLE *get_bottom(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "BTMCOLOR")); }
KWO_VARIABLE *get_emission(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "EMISSION")); }
KWO_VARIABLE *get_ambient(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "AMBIENT")); }
KWO_VARIABLE *get_diffuse(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "DIFFUSE")); }
KWO_VARIABLE *get_specular(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "SPECULAR")); }
KWO_VARIABLE *get_fill_pattern(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(*ref(s, "FILLPATTERN")); }
KWO_VARIABLE *get_texture_map(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(*ref(s, "TXTRMAP")); }
KWO_VARIABLE *get_hidden_lines(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_flag(s, IG_POLY_HIDDEN_LINES); }
KWO_VARIABLE *get_texture_interp(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_flag(s, IG_POLY_TEXTURE_INTERP);
}
KWO_VARIABLE *get_zero_opacity_skip(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // With all flags clear, as set_defaults leaves them, this answers 1: skipping zero opacity is
  // the default.
  return KWO_GettmpLong((*flags_of(s) & IG_POLY_ZERO_OPACITY_DRAW) ? 0 : 1);
}
KWO_VARIABLE *get_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return igLineStyleToValue(*lng(s, "LINESTYLE"));
}
KWO_VARIABLE *get_normals(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // Computed normals are reported as -1, the same answer as for no normals, so a caller cannot
  // mistake them for an array that was set by keyword.
  if (*flags_of(s) & IG_POLY_AUTO_NORMALS) return KWO_GettmpLong(-1);
  return copy_or_minus1(*ref(s, "NORMALS"));
}
KWO_VARIABLE *get_part_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "PARTCOLORS"));
}
KWO_VARIABLE *get_part_hide(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "PARTHIDE")); }
KWO_VARIABLE *get_polygons(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "POLYGONS")); }
KWO_VARIABLE *get_reject(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*flags_of(s) & IG_POLY_REJECT_MASK);
}
KWO_VARIABLE *get_shading(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "SHADING"); }
using op_mat::get_shade_range;
KWO_VARIABLE *get_shininess(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "SHININESS")); }
KWO_VARIABLE *get_style(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "STYLE"); }
KWO_VARIABLE *get_stencil(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "STENCIL_BUFFER_FILL"); }
KWO_VARIABLE *get_texture_coord(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "TXTRCOORD"));
}
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "THICK")); }
KWO_VARIABLE *get_double(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "PRECISION"); }
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  // No vertices held is a case of its own: DATA answers through undefined_output and not with the
  // -1 that the other array properties give.
  if (!d) return op::undefined_output(out);
  // The caller gets a copy in a temporary, so changing the result does not touch the array in the
  // data object, which other graphics may share.
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(d, r);
  return r;
}
KWO_VARIABLE *get_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "VERTCOLORS"));
}
KWO_VARIABLE *get_depth_offset(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "DEPTHOFFSET"); }

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
// For properties that can be given but not read. Their rows carry a null getter, so adding
// KWO_OG_GET to one of them needs a getter as well.
constexpr unsigned short kIn = KWO_OG_INIT | KWO_OG_SET;

// Row order is part of the behaviour, as the setters run in it. SHARE_DATA, RESET_DATA and DOUBLE
// stand before DATA, and set_data relies on DOUBLE having been applied. ALL has no getter because
// poly_getproperty answers it itself after the other properties. The null row ends the table.
const KWO_OG_PROP g_props[] = {
    {"ANTIALIAS", kIO, set_antialias, get_antialias},
    {"BOTTOM", kIO, set_bottom, get_bottom},
    {"EMISSION", kIO, set_emission, get_emission},
    {"FILL_PATTERN", kIO, set_fill_pattern, get_fill_pattern},
    {"HIDDEN_LINES", kIO, set_hidden_lines, get_hidden_lines},
    {"LINESTYLE", kIO, set_linestyle, get_linestyle},
    {"NORMALS", kIO, set_normals, get_normals},
    {"PART_COLORS", kIO, set_part_colors, get_part_colors},
    {"PART_HIDE", kIO, set_part_hide, get_part_hide},
    {"POLYGONS", kIO, set_polygons, get_polygons},
    {"REJECT", kIO, set_reject, get_reject},
    {"SHADING", kIO, set_shading, get_shading},
    {"SHADE_RANGE", kIO, set_shade_range, get_shade_range},
    {"SHININESS", kIO, set_shininess, get_shininess},
    {"AMBIENT", kIO, set_ambient, get_ambient},
    {"DIFFUSE", kIO, set_diffuse, get_diffuse},
    {"SPECULAR", kIO, set_specular, get_specular},
    {"STYLE", kIO, set_style, get_style},
    {"STENCIL_BUFFER_FILL", kIO, set_stencil, get_stencil},
    {"TEXTURE_COORD", kIO, set_texture_coord, get_texture_coord},
    {"TEXTURE_INTERP", kIO, set_texture_interp, get_texture_interp},
    {"TEXTURE_MAP", kIO, set_texture_map, get_texture_map},
    {"THICK", kIO, set_thick, get_thick},
    {"SHARE_DATA", kIn, set_share_data, nullptr},
    {"RESET_DATA", kIn, set_reset_data, nullptr},
    {"DOUBLE", kIO, set_double, get_double},
    {"DATA", kIO, set_data, get_data},
    {"VERT_COLORS", kIO, set_vert_colors, get_vert_colors},
    {"ZERO_OPACITY_SKIP", kIO, set_zero_opacity_skip, get_zero_opacity_skip},
    {"DEPTH_OFFSET", kIO, set_depth_offset, get_depth_offset},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// The names that ALL reports, from this class and from its parents, ended by a null pointer. DATA
// is not among them, so the vertices have to be asked for by their own keyword. A new property
// needs a line here as well as a row in g_props to show up in ALL.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "AMBIENT",      "ANTIALIAS",   "BOTTOM",         "CLIP_PLANES",         "COLOR",
    "COMPONENT_VERSION", "DEPTH_OFFSET", "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE",
    "DIFFUSE",       "DOUBLE",       "EMISSION",    "FILL_PATTERN",   "HIDDEN_LINES",        "HIDE",
    "LINESTYLE",     "NAME",         "NORMALS",     "PALETTE",        "PARENT",              "PART_COLORS",
    "PART_HIDE",     "POLYGONS",     "REJECT",      "SHADER",         "SHADE_RANGE",         "SHADING",
    "SHININESS",     "SPECULAR",     "STENCIL_BUFFER_FILL", "STYLE",  "TEXTURE_COORD",       "TEXTURE_INTERP",
    "TEXTURE_MAP",   "THICK",        "VERT_COLORS", "XCOORD_CONV",    "XRANGE",              "YCOORD_CONV",
    "YRANGE",        "ZCOORD_CONV",  "ZERO_OPACITY_SKIP", "ZRANGE",   nullptr};

// D: keywords whose change rebuilds the device caches; V: those after which
// the connectivity is checked against the vertices.
const char *const kDirtying[] = {"ANTIALIAS", "NORMALS",    "PART_COLORS", "PART_HIDE", "POLYGONS", "TEXTURE_COORD",
                                 "SHARE_DATA", "DOUBLE",    "DATA",        "VERT_COLORS"};
// Each of these is in kDirtying too, so the device caches are already due for a rebuild when the
// connectivity is checked. They also cause computed normals to be thrown away, since those belong
// to the earlier geometry.
const char *const kValidating[] = {"NORMALS", "POLYGONS", "TEXTURE_COORD", "SHARE_DATA", "DATA"};

// True as soon as one of the names was given, whatever its value and whether or not its setter
// accepted it.
bool any_given(KWO_OG_CALL *call, const char *const *names, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (KWO_ogKw(call, names[i])) return true;
  return false;
}

// The argument has three cases. 1, from igPolygonInit, registers the polygon's list and the
// materials. 0 registers the list and passes 0 on to register_materials. -1, from
// igPolygonRestore, leaves the list out and registers the materials alone, because a restored
// object that reaches this call already has its property descriptors.
void register_properties(KWO_HEAPVAR *s, int advanced_materials) {
  // The comma-separated choices are in value order and have to stay in step with the ranges in the
  // setters: "Flat,Gouraud" is SHADING 0 and 1, and the three REJECT texts are 0, 1 and 2.
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", itPropBoolean, 0, 1, 1, "Anti-aliasing", ""},
      {"BOTTOM", "Bottom color", itPropColor, 0, 1, 0, "Bottom color for filled polygons", ""},
      {"LINESTYLE", "Line style", itPropLinestyle, 0, 1, 0, "Line style", ""},
      {"THICK", "Thickness", itPropThickness, 0, 1, 0, "Line thickness", ""},
      {"STYLE", "Style", itPropEnumlist, 0, 1, 1, "Polygon style", "Points,Lines,Filled"},
      {"DEPTH_OFFSET", "Depth offset", itPropInteger, 0, 1, 1, "Depth offset in Z-buffer units", ""},
      {"HIDDEN_LINES", "Remove hidden", itPropBoolean, 0, 1, 1, "Draw points and wireframes using hidden line removal",
       ""},
      {"ZERO_OPACITY_SKIP", "Skip zero opacity", itPropBoolean, 0, 1, 1, "Skip zero-opacity textured polygon pixels",
       ""},
      {"REJECT", "Polygon rejection", itPropEnumlist, 0, 1, 1, "Reject polygons depending upon normal",
       "None,Normals point away,Normals point toward"},
      {"SHADING", "Shading", itPropEnumlist, 0, 1, 1, "Shading method", "Flat,Gouraud"},
      {"TEXTURE_INTERP", "Texture interpolation", itPropEnumlist, 0, 1, 1,
       "Interpolation method for texture-mapped image", "Nearest neighbor,Bilinear"},
      {"TEXTURE_MAP", "Texture map", itPropUserdef, 1, 0, 1, "Texture map", ""},
      {"PART_COLORS", "Part colors", itPropUserdef, 1, 0, 1, "Part colors", ""},
      {"PART_HIDE", "Part Hide\t", itPropUserdef, 1, 0, 1, "Part hide", ""},
      {"VERT_COLORS", "Vertex colors", itPropUserdef, 1, 0, 1, "Vertex colors", ""},
  };
  if (advanced_materials >= 0) op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
  op_mat::register_materials(s, advanced_materials != 0 ? 1 : 0);
}

using op_mat::default_materials;

// Overwrites the heap variable handles without freeing what they name, so it is for a new object,
// before the first setter has stored something. On an object in use the arrays would be lost.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRPOLYGONVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *ref(s, "DATA") = 0;
  *lng(s, "PRECISION") = 0;
  *ref(s, "FILLPATTERN") = 0;
  for (const char *t : kOwned) *ref(s, t) = 0;
  *flags_of(s) = 0;
  *lng(s, "SHADING") = 0;
  // SHADERANGE is one tag holding two LONGs, the low and high end; the default 0 to 255 takes in
  // the whole range of a byte.
  lng(s, "SHADERANGE")[0] = 0;
  lng(s, "SHADERANGE")[1] = 255;
  *lng(s, "STYLE") = 2;
  *ref(s, "TXTRMAP") = 0;
  *flt(s, "SHININESS") = 25.0f;
  *lng(s, "LINESTYLE") = 0;
  *flt(s, "THICK") = 1.0f;
  *lng(s, "DEPTHOFFSET") = 0;
  *lng(s, "ANTIALIAS") = 0;
  *lng(s, "STENCIL_BUFFER_FILL") = 0;
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  // An object loaded from a save file is upgraded at the first method that comes through here.
  // igPolygonRestore clears the flag as its last step, so later calls go straight on.
  if (s->flags & KWO_HV_RESTORED) igPolygonRestore(s, 0, MSG_LONGJMP, nullptr);
  return s;
}

// plain[0] receives the object itself, which is why the count drops by one and the array is passed
// from its second element. Three separate coordinate arguments give n = 4, so igPolygonInit sees
// nargs = 3; with no vertices n = 1 and nargs = 0. The result of igPolygonInit is not tested,
// since MSG_LONGJMP makes it raise the error itself.
KWO_VARIABLE *poly_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  igPolygonInit(s, &call, n - 1, plain + 1, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void poly_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  igPolygonSetProperty(s, &k.call, 0, MSG_LONGJMP);
}

void poly_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // Has to come before the answers. When the shared data object was changed elsewhere, this
  // refreshes the coordinate ranges and PRECISION and drops computed normals, all of which can be
  // asked for in this same call.
  if (igGraphicGetDataDirty(s)) igGraphicUpdateDataRange(s);
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  // Left to the end because ALL gathers the values of many properties into one result, and the
  // null getter in g_props does not fill it in.
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

// Takes the object through KWO_ogSelf and not settled_self: igPolygonCleanup runs the restore
// itself in mode 1, which avoids making default materials for an object about to go.
void poly_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  igPolygonCleanup(s, MSG_LONGJMP, nullptr);
}

void poly_restore(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0]); }

// One to four arguments: the object and up to three for the vertices, matching the four slots of
// plain in poly_init.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(poly_init), "KWOGRPOLYGON::INIT", 1, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(poly_setproperty), "KWOGRPOLYGON::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(poly_getproperty), "KWOGRPOLYGON::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(poly_cleanup), "KWOGRPOLYGON::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(poly_restore), "KWOGRPOLYGON::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(op_poly::draw_self), "KWOGRPOLYGON::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace op_poly {

// One LONG holds the switches for hidden lines, texture interpolation, zero opacity and computed
// normals, together with the REJECT value. A caller that writes through the pointer has to keep
// the bits that are not its own.
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, OG_TAG("POLYGONFLAGS")); }

int store_vertices(KWO_HEAPVAR *s, int nargs, KWO_VARIABLE **args, KWO_LONG precision, KWO_OG_CALL *call,
                   bool own_data) {
  double mn[3], mx[3];
  KWO_VARIABLE *arr =
      KWO_GraphMakeVertexArray(nargs, args, mn, mx, static_cast<int>(precision), 0, &call->error, &call->errstate);
  if (!arr) return 0;
  og::Tmp guard(arr);
  // The array is laid out with the coordinates of a vertex along dim[0], so an array [3, 4] has 12
  // elements and 12 / 3 = 4 vertices.
  const KWO_MEMINT nv = arr->value.arr->n_elts / arr->value.arr->dim[0];
  // Tested before anything is written to the graphic: with fewer than three vertices, the old
  // data, range and ready state all stay, and the guard frees the new array.
  if (nv < 3) {
    op::refuse(call, KWO_M_GR2_INSUFFVERTS, 3);
    return 0;
  }
  igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
  igGraphicSetReady(s, 1);
  // Moved into the data object; the emptied temporary goes with the guard.
  *og::ref(s, "DATA") = own_data ? igGraphicNewData(s, arr, 1) : igGraphicSetData(s, arr, 1);
  // The range was set just above from the same vertices, so there is nothing for
  // igGraphicUpdateDataRange to work out again.
  igGraphicSetDataDirty(s, 0);
  return 1;
}

}  // namespace op_poly

extern "C" {

int igPolygonInit(KWO_HEAPVAR *s, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action) {
  if (!KWO_igGraphicInit(s, call, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(call, action);  // the common step cleaned the graphic up
    return 0;
  }
  // Comes before anything that can fail, because the clean-up on the failure paths drops each
  // handle in kOwned and must find zeros or real arrays there.
  set_defaults(s);
  try {
    if (nargs > 0) {
      KWO_LONG prec = 0;
      // One DOUBLE argument is enough to keep all coordinates in double: X in FLOAT with Y in
      // DOUBLE gives 1. The DOUBLE keyword then overrides that either way, so the same call with
      // DOUBLE = 0 gives 0.
      for (int i = 0; i < nargs; ++i)
        if (args[i]->type == TYP_DOUBLE) prec = 1;
      if (KWO_VARIABLE *d = KWO_ogKw(call, "DOUBLE")) prec = number(d) != 0 ? 1 : 0;
      *lng(s, "PRECISION") = prec;
      op_poly::store_vertices(s, nargs, args, prec, call, true);
    }
    // store_vertices reports through call->error and its result is not read here. An error skips
    // the remaining steps and is handled in one place at the end.
    if (!call->error) {
      if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) register_properties(s, 1);
      // MSG_SUPPRESS keeps an error in the call and does not raise it yet, so that the polygon can
      // be cleaned up first. The 1 marks the call as part of creation.
      igPolygonSetProperty(s, call, 1, MSG_SUPPRESS);
      if (!call->error) default_materials(s, call);
    }
  } catch (...) {
    // An exception passes over the call->error test below, so the arrays stored so far have to be
    // released here before it travels on.
    igPolygonCleanup(s, MSG_INFO, nullptr);
    throw;
  }
  if (call->error) {
    // Clean-up goes before the raise, because KWO_ogRaise need not come back when the action is
    // MSG_LONGJMP.
    igPolygonCleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(call, action);
    return 0;
  }
  return 1;
}

// Applies the polygon's own setters, then the follow-up work that depends on which keywords were
// given, then the common graphic properties. With MSG_SUPPRESS an error stays in the call for the
// caller to raise, as igPolygonInit does; the result is 0 in both cases.
int igPolygonSetProperty(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  KWO_ogApply(call, s, g_props);
  if (any_given(call, kDirtying, sizeof kDirtying / sizeof kDirtying[0])) KWO_igGraphicSetDirty(s, 1);
  if (any_given(call, kValidating, sizeof kValidating / sizeof kValidating[0])) {
    KWO_VARIABLE *data = og_attr::held(*ref(s, "DATA"));
    KWO_VARIABLE *conn = og_attr::held(*ref(s, "POLYGONS"));
    // Runs when there is both a vertex array and a nonempty connectivity list, whichever of them
    // was just changed: new DATA with fewer vertices can make an old POLYGONS list point past the
    // end. DATA of [3, 8] gives nv = 8. The check works on the stored list itself, not on a copy.
    if (data && conn && (data->flags & VAR_ARRAY) && op::count_of(conn) > 0) {
      const KWO_MEMINT nv = data->value.arr->n_elts / data->value.arr->dim[0];
      KWO_MEMINT np = 0;
      KWO_GrPolyMakeConnArrValid(static_cast<KWO_LONG *>(op::data_of(conn)), op::count_of(conn), nv, &np, 0);
    }
    // Safe to call when NORMALS was one of the keywords: set_normals has already cleared the flag,
    // so the call returns at once and the given normals stay.
    igPolygonDropAutoNormals(s);
  }
  // During creation the common part has already been handled by KWO_igGraphicInit, so this step is
  // left out.
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

// The parent's restore goes first, then objects with a version stamp below 610 get the values they
// lack. Mode 0 is the normal upgrade; mode 1, used by igPolygonCleanup, sets SHININESS but makes
// no materials and registers nothing, as the object is about to be destroyed.
int igPolygonRestore(KWO_HEAPVAR *s, int mode, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!KWO_igGraphicRestore(s, mode, action, errstate)) return 0;
  const int stamp = *og::i16(s, "KWOGRPOLYGONVERSION");
  if (stamp < 610) {
    *flt(s, "SHININESS") = 25.0f;
    if (mode == 0 && !default_materials(s, nullptr)) return 0;
    // Without property descriptors the object was never registered, so there is no list to add the
    // material entries to.
    if (mode == 0 && KWO_ogObject(*ref(s, "PROPERTYDESCRIPTORS"))) register_properties(s, -1);
  }
  exempt(*ref(s, "DATA"));
  for (const char *t : kOwned) exempt(*ref(s, t));
  og::settle_restored(s);  // the component's step; clears the restored flag
  return 1;
}

int igPolygonCleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // A restored object that no method has touched yet still has to be settled before its handles
  // are released; if that fails, clean-up stops here.
  if ((s->flags & KWO_HV_RESTORED) && !igPolygonRestore(s, 1, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  // The cache entries for all destinations go before the arrays. If this fails, the function
  // returns with the arrays and references still held.
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  // DATA is not in kOwned and is merely set to 0 afterwards, since its array belongs to the data
  // object, which other graphics may still be using.
  for (const char *t : kOwned) og_attr::drop(ref(s, t));
  *ref(s, "DATA") = 0;
  // The counted references go with the polygon (left held, they leaked
  // the pattern and the image).
  KWO_ogSetRef(ref(s, "FILLPATTERN"), 0);
  KWO_ogSetRef(ref(s, "TXTRMAP"), 0);
  return KWO_igGraphicCleanup(s, action, errstate);
}

// Does something just when the flag says the normals were computed and their heap variable still
// exists. It then removes them, clears the flag and marks the polygon dirty so that the caches are
// rebuilt without them. Normals given by keyword are never touched.
void igPolygonDropAutoNormals(KWO_HEAPVAR *s) {
  if (!(*flags_of(s) & IG_POLY_AUTO_NORMALS)) return;
  KWO_HVID *n = ref(s, "NORMALS");
  if (!*n || !KWO_HeapVarHashFind(*n)) return;
  og_attr::drop(n);
  set_flag(s, IG_POLY_AUTO_NORMALS, false);
  KWO_igGraphicSetDirty(s, 1);
}

// Brings a polygon or polyline back in step with a data object that was changed through another
// graphic: range, PRECISION and, for polygons, computed normals. Other classes return early with
// their dirty mark still set.
void igGraphicUpdateDataRange(KWO_HEAPVAR *g) {
  if (KWO_ogIsA(g->id, "KWOGRPOLYGON")) {
    igPolygonDropAutoNormals(g);
  } else if (!KWO_ogIsA(g->id, "KWOGRPOLYLINE")) {
    return;  // surfaces join here with their own range
  }
  KWO_VARIABLE *d = og_attr::held(*ref(g, "DATA"));
  // With no array to scan, the old range is kept and the mark is cleared, so the same empty check
  // is not repeated at each GETPROPERTY.
  if (!d || !(d->flags & VAR_ARRAY)) {
    igGraphicSetDataDirty(g, 0);
    return;
  }
  if (d->type != TYP_FLOAT && d->type != TYP_DOUBLE) {
    igGraphicSetDataDirty(g, 0);
    return;
  }
  *lng(g, "PRECISION") = precision_of(d);
  const int k = static_cast<int>(d->value.arr->dim[0]);
  if (k != 2 && k != 3) return;
  const int64_t n = d->value.arr->n_elts / k;
  // For two-coordinate data the third entry is never written, which leaves the Z range at 0 to 0.
  double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
  for (int64_t i = 0; i < n; ++i)
    for (int c = 0; c < k; ++c) {
      // Coordinates are interleaved by vertex, so coordinate c of vertex i is element i * k + c.
      // With k = 2 and the values 1, 5, 3, 2 the vertices are (1, 5) and (3, 2), giving X from 1
      // to 3 and Y from 2 to 5.
      const double x = d->type == TYP_DOUBLE ? reinterpret_cast<const double *>(d->value.arr->data)[i * k + c]
                                             : reinterpret_cast<const float *>(d->value.arr->data)[i * k + c];
      // The first vertex sets both limits, so the zeros they start with do not widen a range such
      // as 10 to 20.
      if (i == 0 || x < mn[c]) mn[c] = x;
      if (i == 0 || x > mx[c]) mx[c] = x;
    }
  igGraphicSetXYZRange(g, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
  igGraphicSetDataDirty(g, 0);
}

}  // extern "C"

// The keyword table is built from the polygon's own properties and those of its parent classes, so
// one call can mix them. It is made before the methods are added, because the methods read
// g_table.
void op_polygon_init() {
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRPOLYGON", lists, 4);
  og::register_table("KWOGRPOLYGON", g_table);
  // The second argument tells the two kinds apart: 1 for functions, here INIT, and 0 for
  // procedures.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
