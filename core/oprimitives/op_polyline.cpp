// KWOgrPolyline: line strips through a vertex list with symbols at the
// vertices and label objects along the lines; creation, properties,
// clean-up, the upgrade of restored objects and the session reset. Drawing
// is in op_polyline_draw.cpp.
#include <climits>
#include <vector>

#include "kwo/og_data.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_polyline.h"
#include "op_polyline_labels.h"
#include "op_util.h"

namespace {

using namespace op_pline;
using op_data::exempt;
using op_data::store_copy;

// Made once by op_polyline_init; INIT, SETPROPERTY and GETPROPERTY all parse their keywords with
// it, so it must exist before any of them runs.
KWO_OG_TABLE *g_table = nullptr;

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return lng(s, "POLYLINEFLAGS"); }
KWO_LONG64 number(KWO_VARIABLE *v) { return og::long64_of(v); }

// The pointer heap variables the polyline owns (DATA belongs to the data object).
const char *const kOwned[] = {"POLYLINES",  "LABEL_NOGAPS", "LABEL_OFFSETS", "LABEL_POLYLINES",
                              "LABEL_OBJECTS", "VERTCOLORS", "PARTCOLORS",    "PARTHIDE",
                              "PSYMBOL",    "USE_LABEL_COLOR", "USE_LABEL_ORIENTATION"};

void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  KWO_LONG *f = flags_of(s);
  *f = on ? (*f | bit) : (*f & ~bit);
}

// Arrays the class keeps in 32-bit counts.
bool fits(KWO_VARIABLE *v, const char *name, KWO_OG_CALL *c) {
  // Exactly 2147483647 elements still pass; one more is refused by name and nothing is stored.
  if (op::count_of(v) <= INT32_MAX) return true;
  op::refuse(c, KWO_M_NOMEMINT64, name);
  return false;
}

// ---- label texts: the polyline is their sub-parent while they label it

KWO_HVID *sub_parent(KWO_HVID text) {
  // Gives the address of the text's SUBPARENT field, so callers both read and write it. Null for
  // anything that is not a text, which lets other label objects be listed without a parent link.
  KWO_HEAPVAR *t = KWO_ogIsA(text, "KWOGRTEXT") ? KWO_ogObject(text) : nullptr;
  return t ? ref(t, "SUBPARENT") : nullptr;
}
std::vector<KWO_HVID> label_ids(KWO_HEAPVAR *s) {
  KWO_VARIABLE *v = og_attr::held(*ref(s, "LABEL_OBJECTS"));
  return v ? og::objrefs(v) : std::vector<KWO_HVID>{};
}
// Releases the current label texts and forgets the list.
void release_labels(KWO_HEAPVAR *s) {
  // The ids come from the held list, so the texts are let go before the list is dropped.
  for (KWO_HVID id : label_ids(s))
    if (KWO_HVID *p = sub_parent(id)) *p = 0;
  og_attr::drop(ref(s, "LABEL_OBJECTS"));
}

// ---- setters, in the order SETPROPERTY applies them

int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_share_data(s, v, c); }
int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_reset_data(s, v, c, "KWOgrPolyline data");
}

int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "ANTIALIAS"), v, 0, 3, "ANTIALIAS", c);
}

// Data shrunk by a change of precision is checked again at the next use.
int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_double(s, v, c, "KWOgrPolyline data", 1);
}

// The vertex array of the data arguments at the precision, with its ranges:
// the polyline's own new data object (INIT) or into the one it may share.
int store_vertices(KWO_HEAPVAR *s, int nargs, KWO_VARIABLE **args, KWO_LONG precision, KWO_OG_CALL *c,
                   bool own_data) {
  double mn[3], mx[3];
  KWO_VARIABLE *arr =
      KWO_GraphMakeVertexArray(nargs, args, mn, mx, static_cast<int>(precision), 0, &c->error, &c->errstate);
  // Nothing of the polyline has been touched yet, so refused arguments leave its precision, ranges
  // and data as they were.
  if (!arr) return 0;
  og::Tmp guard(arr);
  *lng(s, "PRECISION") = precision;
  igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
  igGraphicSetReady(s, 1);
  *ref(s, "DATA") = own_data ? igGraphicNewData(s, arr, 1) : igGraphicSetData(s, arr, 1);
  // Cleared last: the ranges stored above already fit this array, so GETPROPERTY need not work
  // them out again.
  igGraphicSetDataDirty(s, 0);
  return 1;
}

// The precision follows the new data only once they are taken: a refused
// value leaves the polyline as it was.
int set_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Without the DOUBLE keyword, double data raise the precision to 1, while float data keep the
  // current one, so a polyline at 1 stays at 1. With DOUBLE given, PRECISION decides, even for
  // double data.
  const KWO_LONG prec = !KWO_ogKw(c, "DOUBLE") && v->type == TYP_DOUBLE ? 1 : *lng(s, "PRECISION");
  KWO_VARIABLE *args[1] = {v};
  if (store_vertices(s, 1, args, prec, c, false)) return 1;
  op_data::follow_double(s, c, 1);
  return 0;
}

// LABEL_NOGAPS, USE_LABEL_COLOR, USE_LABEL_ORIENTATION, PART_HIDE and
// POLYLINES: copies of the given type.
int set_bytes(KWO_HEAPVAR *s, const char *tag, const char *name, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Checked before the store, so a list that is too long leaves the old one in place.
  if (!fits(v, name, c)) return 0;
  store_copy(ref(s, tag), v, TYP_BYTE);
  return 1;
}
int set_nogaps(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!set_bytes(s, "LABEL_NOGAPS", "LABEL_NOGAPS", v, c)) return 0;
  // Raised only after the new list is stored; a refused one asks for no new cutting.
  set_flag(s, kRecutGaps, true);
  return 1;
}

int set_label_objects(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Stricter than set_symbol: a value of another type is an error here, not a way to clear the
  // list.
  if (v->type != TYP_OBJREF) {
    op::refuse(c, KWO_M_REQOBJREF, "LABEL_OBJECTS");
    return 0;
  }
  if (!fits(v, "LABEL_OBJECTS", c)) return 0;
  const std::vector<KWO_HVID> now = og::objrefs(v);
  // A scalar null reference means no labels. An array holding a null reference is not empty in
  // this sense and is refused by the loop below.
  const bool empty = !(v->flags & VAR_ARRAY) && v->value.hvid == 0;
  if (og_attr::held(*ref(s, "LABEL_OBJECTS"))) {
    // The same objects in the same order leave everything as it is, parent links included.
    if (!empty && now == label_ids(s)) return 1;
    // Comes before the parent check, since a text that is in both the old and the new list would
    // otherwise be refused for still having this polyline as its sub-parent.
    release_labels(s);
  }
  if (empty) return 1;
  // All entries are checked before any text is claimed, so a bad entry late in the list cannot
  // leave earlier texts tied to a polyline that does not list them.
  for (KWO_HVID id : now) {
    if (!id || !KWO_HeapVarHashFind(id)) {
      op::refuse(c, KWO_M_OBJREF_BAD, "LABEL_OBJECTS");
      return 0;
    }
    if (KWO_HVID *p = sub_parent(id)) {
      // A text may have neither another sub-parent nor an ordinary parent. One listed twice in the
      // same value passes, because SUBPARENT is written only after this loop.
      if (*p || *ref(KWO_ogObject(id), "PARENT")) {
        op::refuse(c, KWO_M_GR2_ADDTWOPARENTS, "LABEL_OBJECTS");
        return 0;
      }
    }
  }
  for (KWO_HVID id : now)
    if (KWO_HVID *p = sub_parent(id)) *p = s->id;
  store_copy(ref(s, "LABEL_OBJECTS"), v, TYP_OBJREF);
  return 1;
}

int set_label_offsets(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!fits(v, "LABEL_OFFSETS", c)) return 0;
  op::TmpVar tmp;
  // The checks run on the float copy, and that same copy is what gets stored.
  KWO_VARIABLE *f = tmp.hold(v, KWO_VarTypeConvert(v, TYP_FLOAT));
  const float *x = static_cast<const float *>(op::data_of(f));
  const KWO_MEMINT n = op::count_of(f);
  // A single negative value means no offsets of its own: -1 drops the held list, and
  // get_label_offsets then answers -1. In a longer list a negative value is an error, so 0.2, -1
  // is refused at index 1.
  if (n == 1 && x[0] < 0) {
    og_attr::drop(ref(s, "LABEL_OFFSETS"));
    return 1;
  }
  // Written as a negated range test so that NaN is refused too; 0 and 1 themselves are allowed.
  for (KWO_MEMINT i = 0; i < n; ++i)
    if (!(x[i] >= 0 && x[i] <= 1)) {
      op::refuse(c, KWO_M_BADARRAYVAL, "LABEL_OFFSETS", i);
      return 0;
    }
  store_copy(ref(s, "LABEL_OFFSETS"), f, TYP_FLOAT);
  return 1;
}

int set_label_polylines(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The values are not checked against the polylines here, because POLYLINES comes later in the
  // table and may change their number in the same call. polyline_set runs check_label_polylines
  // once all keywords are applied.
  if (!fits(v, "LABEL_POLYS", c)) return 0;
  store_copy(ref(s, "LABEL_POLYLINES"), v, TYP_LONG);
  return 1;
}

int set_label_use_vertex_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kLabelUseVertexColor, number(v) != 0);
  // Raised whichever way the switch goes, since turning it off changes the label colours as well.
  set_flag(s, kLabelColors, true);
  return 1;
}

int set_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // An undefined value counts as success and keeps the current style.
  if (v->type == TYP_UNDEFINED) return 1;
  return igLineStyleFromValue(v, lng(s, "LINESTYLE"), c);
}
int set_shading(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The limits match the two entries, Flat and Gouraud, that register_properties lists for
  // SHADING.
  return og_gr::set_ranged(lng(s, "SHADING"), v, 0, 1, "SHADING", c);
}

int set_part_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return op_data::set_color_array(s, "PARTCOLORS", v, c); }

int set_part_hide(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_list(s, "PARTHIDE", "PART_HIDE", TYP_BYTE, v, c);
}
int set_polylines(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_list(s, "POLYLINES", "POLYLINES", TYP_LONG, v, c);
}

// The symbols drawn at the vertices: any object reference value, else none.
int set_symbol(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // The old symbols go first, whatever the new value is: a number, for instance, clears them
  // without an error.
  og_attr::drop(ref(s, "PSYMBOL"));
  if (v->type == TYP_OBJREF) store_copy(ref(s, "PSYMBOL"), v, TYP_OBJREF);
  return 1;
}
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Limited to 0 to 10: -2 becomes 0, 12.5 becomes 10 and 3 stays 3. The negated comparison in the
  // next step sends NaN to 0 as well.
  const float t = static_cast<float>(KWO_DoubleScalar(v));
  *flt(s, "THICK") = !(t > 0) ? 0.0f : (t > 10 ? 10.0f : t);
  return 1;
}
int set_use_label_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_bytes(s, "USE_LABEL_COLOR", "USE_LABEL_COLOR", v, c);
}
int set_use_label_orientation(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_bytes(s, "USE_LABEL_ORIENTATION", "USE_LABEL_ORIENTATION", v, c);
}
int set_use_text_alignments(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kUseTextAlignments, number(v) != 0);
  return 1;
}
int set_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!op_data::set_color_array(s, "VERTCOLORS", v, c)) return 0;
  // Labels can take their colour from the vertices, so accepted vertex colours call for new label
  // colours.
  set_flag(s, kLabelColors, true);
  return 1;
}

// ---- getters

KWO_VARIABLE *copy_or(KWO_HVID id, KWO_VARIABLE *fallback) {
  // Takes over the fallback temporary: it is returned when nothing is held and released otherwise,
  // so the caller gets exactly one temporary and must not use the fallback afterwards.
  KWO_VARIABLE *p = og_attr::held(id);
  if (!p) return fallback;
  KWO_Deltmp(fallback);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(p, r);
  return r;
}
using op_data::copy_or_minus1;
KWO_VARIABLE *copy_or_byte0(KWO_HVID id) { return copy_or(id, KWO_GettmpByte(0)); }
// A held object list; destroyed objects read as null references.
KWO_VARIABLE *copy_or_null(KWO_HVID id) {
  // Dead references are replaced in the temporary copy, after it has been taken from the held
  // list.
  KWO_VARIABLE *r = copy_or(id, KWO_GettmpObjRef(0));
  KWO_ogLiveRefs(r);
  return r;
}
KWO_VARIABLE *get_bit(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpByte((*flags_of(s) & bit) ? 1 : 0); }

KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "ANTIALIAS")); }
KWO_VARIABLE *get_double(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "PRECISION")); }
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  // Without data there is no value to copy, so the output variable is made undefined instead of
  // getting a marker such as -1.
  if (!d) return op::undefined_output(out);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(d, r);
  return r;
}
KWO_VARIABLE *get_nogaps(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_byte0(*ref(s, "LABEL_NOGAPS"));
}
KWO_VARIABLE *get_label_objects(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // With no labels this answers a scalar null reference, which set_label_objects reads as an empty
  // list, so the answer can be passed straight back.
  return copy_or_null(*ref(s, "LABEL_OBJECTS"));
}
KWO_VARIABLE *get_label_offsets(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // The -1 for no offsets is also what set_label_offsets takes to clear them.
  return copy_or(*ref(s, "LABEL_OFFSETS"), KWO_GettmpFloat(-1.0f));
}
KWO_VARIABLE *get_label_polylines(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "LABEL_POLYLINES"));
}
KWO_VARIABLE *get_label_use_vertex_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_bit(s, kLabelUseVertexColor);
}
KWO_VARIABLE *get_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return igLineStyleToValue(*lng(s, "LINESTYLE"));
}
KWO_VARIABLE *get_part_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "PARTCOLORS"));
}
KWO_VARIABLE *get_part_hide(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_minus1(*ref(s, "PARTHIDE")); }
KWO_VARIABLE *get_polylines(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "POLYLINES"));
}
KWO_VARIABLE *get_shading(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "SHADING")); }
KWO_VARIABLE *get_symbol(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return copy_or_null(*ref(s, "PSYMBOL")); }
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "THICK")); }
KWO_VARIABLE *get_use_label_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_byte0(*ref(s, "USE_LABEL_COLOR"));
}
KWO_VARIABLE *get_use_label_orientation(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_byte0(*ref(s, "USE_LABEL_ORIENTATION"));
}
KWO_VARIABLE *get_use_text_alignments(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_bit(s, kUseTextAlignments);
}
KWO_VARIABLE *get_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "VERTCOLORS"));
}

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
// For keywords that can be set but not read back, hence the missing getters of SHARE_DATA and
// RESET_DATA.
constexpr unsigned short kIn = KWO_OG_INIT | KWO_OG_SET;

// In the order SETPROPERTY applies them.
const KWO_OG_PROP g_props[] = {
    {"SHARE_DATA", kIn, set_share_data, nullptr},
    {"RESET_DATA", kIn, set_reset_data, nullptr},
    {"ANTIALIAS", kIO, set_antialias, get_antialias},
    {"DOUBLE", kIO, set_double, get_double},
    {"DATA", kIO, set_data, get_data},
    {"LABEL_NOGAPS", kIO, set_nogaps, get_nogaps},
    {"LABEL_OBJECTS", kIO, set_label_objects, get_label_objects},
    {"LABEL_OFFSETS", kIO, set_label_offsets, get_label_offsets},
    {"LABEL_POLYLINES", kIO, set_label_polylines, get_label_polylines},
    {"LABEL_USE_VERTEX_COLOR", kIO, set_label_use_vertex_color, get_label_use_vertex_color},
    {"LINESTYLE", kIO, set_linestyle, get_linestyle},
    {"SHADING", kIO, set_shading, get_shading},
    {"PART_COLORS", kIO, set_part_colors, get_part_colors},
    {"PART_HIDE", kIO, set_part_hide, get_part_hide},
    {"POLYLINES", kIO, set_polylines, get_polylines},
    {"SYMBOL", kIO, set_symbol, get_symbol},
    {"THICK", kIO, set_thick, get_thick},
    {"USE_LABEL_COLOR", kIO, set_use_label_color, get_use_label_color},
    {"USE_LABEL_ORIENTATION", kIO, set_use_label_orientation, get_use_label_orientation},
    {"USE_TEXT_ALIGNMENTS", kIO, set_use_text_alignments, get_use_text_alignments},
    {"VERT_COLORS", kIO, set_vert_colors, get_vert_colors},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// The fields of the structure that GETPROPERTY returns for ALL, ended by a null. DATA is not among
// them and has to be asked for by its own keyword.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "ANTIALIAS",   "CLIP_PLANES",     "COLOR",           "COMPONENT_VERSION",
    "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DOUBLE", "HIDE",
    "LABEL_NOGAPS",  "LABEL_OBJECTS", "LABEL_OFFSETS", "LABEL_POLYLINES", "LABEL_USE_VERTEX_COLOR",
    "LINESTYLE",     "NAME",        "PALETTE",         "PARENT",          "PART_COLORS",
    "PART_HIDE",     "POLYLINES",   "SHADER",          "SHADING",         "SYMBOL",
    "THICK",         "USE_LABEL_COLOR", "USE_LABEL_ORIENTATION", "USE_TEXT_ALIGNMENTS", "VERT_COLORS",
    "XCOORD_CONV",   "XRANGE",      "YCOORD_CONV",     "YRANGE",          "ZCOORD_CONV",
    "ZRANGE",        nullptr};

// Tests whether a keyword was passed, not whether its value changed or was accepted.
bool any_given(KWO_OG_CALL *call, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (KWO_ogKw(call, n)) return true;
  return false;
}

// Keywords whose change rebuilds the device caches, moves the labels,
// re-checks the connectivity, or re-checks LABEL_POLYLINES.
const std::initializer_list<const char *> kDirtying = {
    "SHARE_DATA", "ANTIALIAS", "DOUBLE", "DATA", "LABEL_NOGAPS", "LABEL_OBJECTS", "LABEL_OFFSETS",
    "LABEL_POLYLINES", "SHADING", "PART_COLORS", "PART_HIDE", "POLYLINES", "SYMBOL", "THICK",
    "USE_LABEL_COLOR", "USE_LABEL_ORIENTATION", "VERT_COLORS"};
// The label positions follow from the vertices, the strips and the offsets, so a change to any of
// these asks for a new placement at the next use.
const std::initializer_list<const char *> kRelabelling = {
    "DOUBLE", "DATA", "LABEL_OBJECTS", "LABEL_OFFSETS", "LABEL_POLYLINES", "POLYLINES",
    "USE_LABEL_ORIENTATION", "USE_TEXT_ALIGNMENTS", "VERT_COLORS"};
const std::initializer_list<const char *> kValidating = {"SHARE_DATA", "DATA", "POLYLINES"};
// DATA counts here as well: without a POLYLINES list, its presence alone decides between one strip
// and none.
const std::initializer_list<const char *> kLabelChecking = {"DATA", "LABEL_POLYLINES", "POLYLINES"};

// The number of non-empty entries of POLYLINES (1 for one strip through
// data without a list, 0 without data).
KWO_MEMINT polyline_count(KWO_HEAPVAR *s) {
  KWO_VARIABLE *conn = og_attr::held(*ref(s, "POLYLINES"));
  const bool data = og_attr::held(*ref(s, "DATA")) != nullptr;
  // An absent, scalar or empty list means one strip through all the vertices, provided there are
  // any data.
  if (!conn || !(conn->flags & VAR_ARRAY) || conn->value.arr->n_elts == 0) return data ? 1 : 0;
  const KWO_LONG *w = static_cast<const KWO_LONG *>(op::data_of(conn));
  const KWO_MEMINT len = op::count_of(conn);
  KWO_MEMINT n = 0;
  // Each entry is a count followed by that many vertex indices. For 3,0,1,2,0,2,4,5 the walk reads
  // 3 and skips to position 4, reads 0 and counts nothing, then reads 2 and ends at 8, giving 2
  // polylines.
  for (KWO_MEMINT i = 0; i < len;) {
    const KWO_LONG k = w[i++];
    // A negative count, or one that runs past the end, stops the walk and the entries before it
    // still count: 2,0,1,5,3 gives 1, as 5 indices do not fit after position 4.
    if (k < 0 || i + k > len) break;
    if (k > 0) ++n;
    i += k;
  }
  return n;
}

// Pulls each LABEL_POLYLINES value into [0, polylines - 1], saying so.
void check_label_polylines(KWO_HEAPVAR *s, KWO_OG_CALL *c) {
  KWO_VARIABLE *lp = og_attr::held(*ref(s, "LABEL_POLYLINES"));
  if (!lp) return;
  const KWO_MEMINT n = polyline_count(s);
  auto *v = static_cast<KWO_LONG *>(op::data_of(lp));
  for (KWO_MEMINT i = 0; i < op::count_of(lp); ++i) {
    KWO_LONG want = v[i];
    // With 2 polylines a value of 5 becomes 1, -3 becomes 0 and 1 stays. With no polylines every
    // value becomes 0.
    if (v[i] >= n) want = n > 0 ? static_cast<KWO_LONG>(n - 1) : 0;
    if (v[i] < 0) want = 0;
    if (want == v[i]) continue;
    // The held list is corrected in place, so the corrected value stays although the index is also
    // reported as an error on the call.
    v[i] = want;
    op::refuse(c, KWO_M_BADARRAYVAL, "LABEL_POLYLINES", i);
  }
}

void register_properties(KWO_HEAPVAR *s) {
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", itPropBoolean, 0, 1, 1, "Anti-aliasing", ""},
      {"LINESTYLE", "Line style", itPropLinestyle, 0, 1, 0, "Line style", ""},
      {"THICK", "Thickness", itPropThickness, 0, 1, 0, "Line thickness", ""},
      {"SHADING", "Shading", itPropEnumlist, 0, 1, 1, "Shading method", "Flat,Gouraud"},
      {"PART_COLORS", "Part colors", itPropUserdef, 1, 0, 1, "Part colors", ""},
      {"PART_HIDE", "Part Hide\t", itPropUserdef, 1, 0, 1, "Part hide", ""},
      {"VERT_COLORS", "Vertex colors", itPropUserdef, 1, 0, 1, "Vertex colors", ""},
  };
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
}

void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRPOLYLINEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *flags_of(s) = 0;
  *ref(s, "DATA") = 0;
  // The fields are overwritten, not dropped, which is right only for a new object that holds
  // nothing yet; on a live one the held values would be lost.
  for (const char *t : kOwned) *ref(s, t) = 0;
  *lng(s, "PRECISION") = 0;
  *lng(s, "LINESTYLE") = 0;
  *lng(s, "SHADING") = 0;
  *flt(s, "THICK") = 1.0f;
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LABEL_INFO")) = 0;
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v, int action) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  // Settled before any keyword is handled, because restoring rewrites fields such as PSYMBOL that
  // the setters and getters use.
  restore(s, action, nullptr);
  return s;
}

int polyline_set(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  // The setters run first, in table order; the follow-up work below then sees the final state of
  // all properties and runs once for the whole call.
  KWO_ogApply(call, s, g_props);
  if (any_given(call, {"VERT_COLORS"}) || any_given(call, kDirtying)) KWO_igGraphicSetDirty(s, 1);
  // Has to come before check_label_polylines, as a corrected connectivity list may hold a
  // different number of polylines.
  if (any_given(call, kValidating)) validate_connectivity(s);
  if (any_given(call, kRelabelling)) set_flag(s, kRelabel, true);
  if (any_given(call, kLabelChecking)) check_label_polylines(s, call);
  // INIT passes init as 1 and does not have the graphic's own properties set at this point.
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  // With MSG_SUPPRESS the error stays in the call for the caller to deal with; otherwise it is
  // raised here, after every keyword has been applied.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

int polyline_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // A restored object has to be settled first, so that the fields released below are in their
  // present form.
  if (!restore(s, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  // The device caches built for this id go before the data they were made from. If that fails, the
  // clean-up stops with the properties still intact.
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  // The label texts outlive the polyline: let them go, so that they can
  // label another one.
  release_labels(s);
  // LABEL_OBJECTS is in this list too, which is why the labels had to be released first: without
  // the list their ids would be lost. DATA is not in it and is only set to 0 below, as the data
  // object owns the array.
  for (const char *t : kOwned) og_attr::drop(ref(s, t));
  igPolylineDropLabelInfo(s);
  *flags_of(s) = 0;
  *ref(s, "SYMBOL") = 0;
  *ref(s, "DATA") = 0;
  return KWO_igGraphicCleanup(s, action, errstate);
}

KWO_VARIABLE *pl_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  // The count n includes the object itself in plain[0], so the vertex arguments are plain[1] to
  // plain[n - 1], three at the most.
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // run_init is given three parts to work with: the defaults, the body that takes the arguments
  // and keywords, and the clean-up.
  return op_data::run_init(s, &call, set_defaults, [&] {
    if (n > 1) {
      KWO_LONG prec = 0;
      // One double argument is enough for double precision, but the DOUBLE keyword overrides this:
      // double arguments with DOUBLE=0 are stored at precision 0.
      for (int i = 1; i < n; ++i)
        if (plain[i]->type == TYP_DOUBLE) prec = 1;
      if (KWO_VARIABLE *d = KWO_ogKw(&call, "DOUBLE")) prec = number(d) != 0 ? 1 : 0;
      // The polyline gets a data object of its own here. Keywords are applied only afterwards, so
      // a DATA or SHARE_DATA given in the same call acts on top of it.
      store_vertices(s, n - 1, plain + 1, prec, &call, true);
    }
    // Refused vertex arguments end the set-up before any property is registered or set.
    if (call.error) return;
    if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) register_properties(s);
    // Errors are suppressed here and stay in the call that run_init was given.
    polyline_set(s, &call, 1, MSG_SUPPRESS);
  }, polyline_cleanup);
}

void pl_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  polyline_set(s, &k.call, 0, MSG_LONGJMP);
}

void pl_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // Shared data may have been changed through another object. The list and the ranges are brought
  // up to date before any answer, or POLYLINES and XRANGE would describe the old vertices.
  if (igGraphicGetDataDirty(s)) {
    validate_connectivity(s);
    igGraphicUpdateDataRange(s);
  }
  // This class answers its own keywords first and the graphic then answers its own; ALL comes last
  // and gathers the fields of both.
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void pl_cleanup(int, KWO_VARIABLE *argv[], char *) { polyline_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr); }
void pl_restore(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0], MSG_LONGJMP); }

// Objects left from an earlier session lose their label record.
void session_reset(KWO_HEAPVAR *hv) {
  // Called with heap variables of any kind, so empty ones, non-structures and objects of other
  // classes are passed over.
  if (!hv || !(hv->value.flags & VAR_STRUCT) || !KWO_ogIsA(hv->id, "KWOGRPOLYLINE")) return;
  // Settled first, because restoring sets LABEL_INFO to 0; a label record that came with a
  // restored object is thus not taken for a live one.
  restore(hv, MSG_INFO, nullptr);
  igPolylineDropLabelInfo(hv);
}

// The maximum of 4 is the object and up to three vertex arguments, which is the size of the plain
// array in pl_init; the two must change together.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(pl_init), "KWOGRPOLYLINE::INIT", 1, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(pl_setproperty), "KWOGRPOLYLINE::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pl_getproperty), "KWOGRPOLYLINE::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pl_cleanup), "KWOGRPOLYLINE::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(pl_restore), "KWOGRPOLYLINE::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(op_pline::draw_self), "KWOGRPOLYLINE::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace op_pline {

int restore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // An object that was not restored returns at once with success, so each method can call this
  // without a check of its own.
  if (!(s->flags & KWO_HV_RESTORED)) return 1;
  // Older files kept a single symbol object of their own.
  if (KWO_HVID old = *ref(s, "SYMBOL")) {
    // The single symbol replaces whatever PSYMBOL holds and becomes a reference value there.
    // SYMBOL is then zeroed, so the conversion cannot run twice.
    og_attr::drop(ref(s, "PSYMBOL"));
    KWO_VARIABLE *one = KWO_GettmpObjRef(old);
    *ref(s, "PSYMBOL") = og_attr::keep(one);
    *ref(s, "SYMBOL") = 0;
  }
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LABEL_INFO")) = 0;
  // With LABEL_INFO set to 0 there is no label record left, so the labels have to be placed again.
  set_flag(s, kRelabel, true);
  if (!KWO_igGraphicRestore(s, 0, action, errstate)) return 0;
  // DATA needs its own call because it is not in the list of owned fields.
  exempt(*ref(s, "DATA"));
  for (const char *t : kOwned) exempt(*ref(s, t));
  // Comes last, so that a failed restore of the graphic returns before the object counts as
  // settled.
  og::settle_restored(s);
  return 1;
}

void validate_connectivity(KWO_HEAPVAR *s) {
  KWO_VARIABLE *data = og_attr::held(*ref(s, "DATA"));
  KWO_VARIABLE *conn = og_attr::held(*ref(s, "POLYLINES"));
  // Without a data array or a list there is nothing to compare, and the list is left as it is.
  if (!data || !conn || !(data->flags & VAR_ARRAY) || op::count_of(conn) == 0) return;
  // The values per vertex, with 1 in place of a zero dimension so that the division below is
  // defined. A 3 x 10 array gives 30 / 3 = 10 vertices.
  const KWO_MEMINT k = data->value.arr->dim[0] > 0 ? data->value.arr->dim[0] : 1;
  int64_t n = 0;
  // Works on the held list through its heap id; the count it returns in n is not used here.
  igPolyMakeConnVarValid(*ref(s, "POLYLINES"), data->value.arr->n_elts / k, &n);
}

}  // namespace op_pline

void op_polyline_init() {
  // The class's own list comes first, followed by those of the classes it builds on; the 4 passed
  // below must match their number.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRPOLYLINE", lists, 4);
  og::register_table("KWOGRPOLYLINE", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  // Tied to the polyline's structure definition, so that a session reset reaches each object's
  // label record.
  KWO_ObjSetSessionResetFunc(KWO_StructDefGrPolyline(), session_reset);
}
