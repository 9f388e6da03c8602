// KWOgrPlot: a data curve through (x[i], y[i]) with symbols at the points,
// averaging, polar data, a value window, cut ranges and step styles;
// creation, properties, the data range query, clean-up, the upgrade of
// restored objects and the session reset. The data and line record are in
// op_plot_data.cpp, drawing in op_plot_draw.cpp.
#include <cfloat>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "kwo/og_data.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_symbol.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_plot.h"
#include "op_util.h"

namespace {

using namespace op_plot;
using op_data::exempt;

// The merged keyword table of this class and its bases. It is null until op_plot_init has run, and
// INIT, SETPROPERTY and GETPROPERTY all parse their keywords with it.
KWO_OG_TABLE *g_table = nullptr;

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return lng(s, "PLOTFLAGS"); }
KWO_LONG64 number(KWO_VARIABLE *v) { return og::long64_of(v); }

// Changes one bit of PLOTFLAGS and leaves the rest, because the word is shared by the z, polar,
// step, window and cut settings.
void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  KWO_LONG *f = flags_of(s);
  *f = on ? (*f | bit) : (*f & ~bit);
}

// ---- setters, in the order SETPROPERTY applies them

int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_share_data(s, v, c, {"KWOGRPLOT"});
}
int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_reset_data(s, v, c, "KWOgrPlot data");
}
int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return og_gr::set_ranged(lng(s, "ANTIALIAS"), v, 0, 3, "ANTIALIAS", c);
}
// DATAY given in the same call is made at the new precision instead.
int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Just the number is stored here, with no conversion of the old data that DATAY is about to
  // replace. This relies on DOUBLE standing before DATAY in g_props.
  if (KWO_ogKw(c, "DATAY")) {
    *lng(s, "PRECISION") = number(v) != 0 ? 1 : 0;
    return 1;
  }
  return op_data::set_double(s, v, c, "KWOgrPlot data", 1);
}
int set_use_zvalue(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kUseZ, number(v) != 0);
  return 1;
}
int set_zvalue(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *dbl(s, "ZVALUE") = KWO_DoubleScalar(v);
  return 1;
}
// A refused DATAY or DATAX leaves the precision and the data as they were.
int set_datay(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG prec = *lng(s, "PRECISION");
  // An explicit DOUBLE wins over the type of the data. Without it, a double DATAY or DATAX raises
  // the precision to 1, while single data does not lower a plot that is already double.
  if (!KWO_ogKw(c, "DOUBLE")) {
    KWO_VARIABLE *x = KWO_ogKw(c, "DATAX");
    if (v->type == TYP_DOUBLE || (x && x->type == TYP_DOUBLE)) prec = 1;
  }
  if (op_plot::set_datay(s, v, prec, c)) return 1;
  // By now set_double may have stored a new PRECISION without converting the data, counting on
  // this setter to replace them; after a refusal follow_double has to deal with that.
  op_data::follow_double(s, c, 1);
  return 0;
}
int set_datax(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Checked before the precision is touched, so a DATAX that is going to be refused does not first
  // convert the whole plot to double.
  if (!op_plot::datax_ok(s, v, c)) return 0;
  // Double X values on a single-precision plot convert the existing data first, unless the caller
  // gave DOUBLE and so chose the precision. The temporary 1 plays the part of that keyword.
  if (v->type == TYP_DOUBLE && !KWO_ogKw(c, "DOUBLE") && *lng(s, "PRECISION") == 0) {
    og::Tmp one(KWO_GettmpLong(1));
    if (!op_data::set_double(s, one.v, c, "KWOgrPlot data", 1)) return 0;
  }
  return op_plot::set_datax(s, v, c);
}
int set_histogram(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // The old step bits are cleared before one is set, so styles do not pile up. A value outside 1
  // to 3 sets none and gives a plain line.
  const KWO_LONG64 h = number(v);
  *flags_of(s) &= ~kSteps;
  if (h == 1) *flags_of(s) |= kStairs;
  if (h == 2) *flags_of(s) |= kExtStairs;
  if (h == 3) *flags_of(s) |= kHistogram;
  return 1;
}
int set_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_UNDEFINED) return 1;
  // Writes straight into the field, which is sound because igLineStyleFromValue stores its result
  // on success alone; a refused style keeps the old one. The pair [2, 0xAAAA] is stored as
  // 0x2AAAA.
  return igLineStyleFromValue(v, lng(s, "LINESTYLE"), c);
}
int set_nsum(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Read as 64 bits and then clamped, so a huge count does not wrap negative: -5 becomes 1 and
  // 3000000000 becomes 2147483647.
  const KWO_LONG64 n = number(v);
  *lng(s, "NSUM") = n < 1 ? 1 : (n > INT32_MAX ? INT32_MAX : static_cast<KWO_LONG>(n));
  return 1;
}
// A non-finite value opens that end of the window again.
int set_window(KWO_HEAPVAR *s, KWO_VARIABLE *v, const char *tag, KWO_LONG bit, double open) {
  const double x = KWO_DoubleScalar(v);
  // Bit and value change together: the bit tells get_window whether a limit was given, while the
  // tag falls back to plus or minus DBL_MAX, a limit that excludes no finite number.
  set_flag(s, bit, std::isfinite(x));
  *dbl(s, tag) = std::isfinite(x) ? x : open;
  return 1;
}
int set_max_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_window(s, v, "MAXVAL", kMaxSet, DBL_MAX); }
int set_min_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_window(s, v, "MINVAL", kMinSet, -DBL_MAX); }
int set_polar(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kPolar, number(v) != 0);
  return 1;
}
// The symbols drawn at the points: a KWOgrSymbol or an array of them; any
// other value removes them.
int set_symbol(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type == TYP_OBJREF) {
    // A scalar null reference means no symbol and skips the class test below.
    const bool none = !(v->flags & VAR_ARRAY) && v->value.hvid == 0;
    // All references are checked before the old symbols are dropped, so one wrong object in an
    // array refuses the whole value and changes nothing.
    for (KWO_HVID id : og::objrefs(v))
      if (!none && !KWO_ogIsA(id, "KWOGRSYMBOL")) {
        op::refuse(c, KWO_M_NOTCLASS, "SYMBOL", "KWOgrSymbol");
        return 0;
      }
  }
  // Values that are not object references also arrive here; they lose the old symbols and get no
  // new ones.
  og_attr::drop(ref(s, "PSYMBOL"));
  if (v->type == TYP_OBJREF) *ref(s, "PSYMBOL") = igMakeSymbolArrayPtr(v);
  return 1;
}
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // NaN and negative values end as 0 and anything above 10 as 10, so 12 is stored as 10 without an
  // error.
  const float t = static_cast<float>(KWO_DoubleScalar(v));
  *flt(s, "THICK") = !(t > 0) ? 0.0f : (t > 10 ? 10.0f : t);
  return 1;
}
int set_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return op_data::set_color_array(s, "VERTCOLORS", v, c);
}
// XRANGE and YRANGE: a pair cuts the line there, anything else lets the
// range follow the line again.
int set_cut(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *tag, KWO_LONG bit) {
  if (v->type == TYP_UNDEFINED) return 1;
  if (!(v->flags & VAR_ARRAY)) {
    // Just the bit is cleared; the old pair stays in the tag but no longer counts as a cut.
    set_flag(s, bit, false);
    return 1;
  }
  if (v->value.arr->n_elts != 2) {
    op::refuse(c, KWO_M_VECTOR_WRONGLEN, 2, tag);
    return 0;
  }
  // Owns the converted copy until return; r points into it, so it must live past the two stores.
  op::TmpVar tmp;
  KWO_VARIABLE *d = tmp.hold(v, KWO_VarTypeConvert(v, TYP_DOUBLE));
  const double *r = static_cast<const double *>(op::data_of(d));
  dbl(s, tag)[0] = r[0];
  dbl(s, tag)[1] = r[1];
  set_flag(s, bit, true);
  return 1;
}
int set_xrange(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_cut(s, v, c, "XRANGE", kCutX); }
int set_yrange(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_cut(s, v, c, "YRANGE", kCutY); }

// ---- getters

KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "ANTIALIAS")); }
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  // With no data the caller gets an undefined output, not an error.
  if (!d) return op::undefined_output(out);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(d, r);
  return r;
}
KWO_VARIABLE *get_double(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "PRECISION") ? 1 : 0);
}
KWO_VARIABLE *get_bit(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpLong((*flags_of(s) & bit) ? 1 : 0); }
KWO_VARIABLE *get_polar(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kPolar); }
KWO_VARIABLE *get_use_zvalue(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kUseZ); }
KWO_VARIABLE *get_histogram(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const KWO_LONG f = *flags_of(s);
  // Turns the step bits back into the number set_histogram takes, with 0 when none is set.
  return KWO_GettmpLong((f & kHistogram) ? 3 : (f & kExtStairs) ? 2 : (f & kStairs) ? 1 : 0);
}
KWO_VARIABLE *get_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return igLineStyleToValue(*lng(s, "LINESTYLE"));
}
KWO_VARIABLE *get_nsum(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "NSUM")); }
KWO_VARIABLE *get_window(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit) {
  return KWO_GettmpDouble((*flags_of(s) & bit) ? *dbl(s, tag) : KWO_SysvValuesGetDouble(1));
}
KWO_VARIABLE *get_max_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_window(s, "MAXVAL", kMaxSet); }
KWO_VARIABLE *get_min_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_window(s, "MINVAL", kMinSet); }
KWO_VARIABLE *get_symbol(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *p = og_attr::held(*ref(s, "PSYMBOL"));
  if (!p) return KWO_GettmpObjRef(0);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(p, r);
  // Runs on the temporary about to be returned, not on the list held in PSYMBOL.
  KWO_ogLiveRefs(r);
  return r;
}
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "THICK")); }
KWO_VARIABLE *get_vert_colors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return op_data::copy_or_minus1(*ref(s, "VERTCOLORS"));
}
KWO_VARIABLE *get_zvalue(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(*dbl(s, "ZVALUE")); }

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
constexpr unsigned short kIn = KWO_OG_INIT | KWO_OG_SET;

// In the order SETPROPERTY applies them. XRANGE and YRANGE are answered by
// the graphic base.
const KWO_OG_PROP g_props[] = {
    {"SHARE_DATA", kIn, set_share_data, nullptr},
    {"RESET_DATA", kIn, set_reset_data, nullptr},
    {"ANTIALIAS", kIO, set_antialias, get_antialias},
    {"DOUBLE", kIO, set_double, get_double},
    {"USE_ZVALUE", kIO, set_use_zvalue, get_use_zvalue},
    {"ZVALUE", kIO, set_zvalue, get_zvalue},
    {"DATAY", kIn, set_datay, nullptr},
    {"DATAX", kIn, set_datax, nullptr},
    {"HISTOGRAM", kIO, set_histogram, get_histogram},
    {"LINESTYLE", kIO, set_linestyle, get_linestyle},
    {"NSUM", kIO, set_nsum, get_nsum},
    {"MAX_VALUE", kIO, set_max_value, get_max_value},
    {"MIN_VALUE", kIO, set_min_value, get_min_value},
    {"POLAR", kIO, set_polar, get_polar},
    {"SYMBOL", kIO, set_symbol, get_symbol},
    {"THICK", kIO, set_thick, get_thick},
    {"VERT_COLORS", kIO, set_vert_colors, get_vert_colors},
    {"XRANGE", kIn, set_xrange, nullptr},
    {"YRANGE", kIn, set_yrange, nullptr},
    {"DATA", KWO_OG_GET, nullptr, get_data},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// The names gathered for GETPROPERTY's ALL, ended by a null pointer. Several, such as PARENT and
// PALETTE, are absent from g_props and come from the base classes' lists; the data array is not
// among them.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "ANTIALIAS", "CLIP_PLANES", "COLOR", "COMPONENT_VERSION", "DEPTH_TEST_DISABLE",
    "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DOUBLE", "HIDE", "HISTOGRAM", "LINESTYLE", "MAX_VALUE",
    "MIN_VALUE", "NAME", "NSUM", "PALETTE", "PARENT", "POLAR", "SHADER", "SYMBOL", "THICK", "USE_ZVALUE",
    "VERT_COLORS", "XCOORD_CONV", "XRANGE", "YCOORD_CONV", "YRANGE", "ZCOORD_CONV", "ZRANGE", "ZVALUE", nullptr};

bool any_given(KWO_OG_CALL *call, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (KWO_ogKw(call, n)) return true;
  return false;
}
// Keywords whose change rebuilds the device caches, and those that also
// reshape the line.
const std::initializer_list<const char *> kDirtying = {
    "SHARE_DATA", "ANTIALIAS", "DOUBLE", "USE_ZVALUE", "ZVALUE", "DATAY", "DATAX", "HISTOGRAM", "NSUM",
    "MAX_VALUE", "MIN_VALUE", "POLAR", "SYMBOL", "VERT_COLORS", "XRANGE", "YRANGE"};
// The list above without ANTIALIAS, SYMBOL and VERT_COLORS, which change how the line looks but
// not its points. A new keyword that alters the points belongs in both lists, or the old line
// record stays in use.
const std::initializer_list<const char *> kReshaping = {
    "SHARE_DATA", "DOUBLE", "USE_ZVALUE", "ZVALUE", "DATAY", "DATAX", "HISTOGRAM", "NSUM",
    "MAX_VALUE", "MIN_VALUE", "POLAR", "XRANGE", "YRANGE"};

void register_properties(KWO_HEAPVAR *s) {
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", itPropBoolean, 0, 1, 1, "Anti-aliasing", ""},
      {"LINESTYLE", "Line style", itPropLinestyle, 0, 1, 0, "Line style", ""},
      {"THICK", "Thickness", itPropThickness, 0, 1, 0, "Line thickness", ""},
      {"MIN_VALUE", "Minimum value", itPropFloat, 0, 1, 1, "Minimum value to plot", ""},
      {"MAX_VALUE", "Maximum value", itPropFloat, 0, 1, 1, "Maximum value to plot", ""},
      {"HISTOGRAM", "Histogram plot", itPropEnumlist, 0, 1, 1, "Histogram",
       "None,Stairstep,Extended stairstep,Histogram"},
  };
  // Registration is split in three so that NSUM, which needs a numeric range the shared table has
  // no room for, keeps its place between HISTOGRAM and POLAR.
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
  KWO_VARIABLE cell;
  og_gr::objref_cell(&cell, s->id);
  KWO_itCreatePropertyDescriptor(&cell, "NSUM", "Points to average", itPropInteger, 0, 1, 1,
                                 "Number of points to average together", "", 1.0, 2147483646.0, 0);
  static const op_data::Descriptor kLast[] = {
      {"POLAR", "Polar plot", itPropBoolean, 0, 1, 1, "Polar", ""},
      {"VERT_COLORS", "Vertex colors", itPropUserdef, 1, 0, 1, "Vertex colors", ""},
  };
  op_data::register_descriptors(s, kLast, sizeof kLast / sizeof kLast[0]);
}

// Puts the fields in a known state before arguments or keywords are read. The zero in LINEDATA
// matters most, since line_of and free_line work from that field. The window starts at plus and
// minus DBL_MAX with its bits clear, matching what set_window stores for an open end.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRPLOTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *ref(s, "DATA") = 0;
  *flags_of(s) = 0;
  *lng(s, "ANTIALIAS") = 0;
  *lng(s, "LINESTYLE") = 0;
  *lng(s, "PRECISION") = 0;
  *dbl(s, "MAXVAL") = DBL_MAX;
  *dbl(s, "MINVAL") = -DBL_MAX;
  *lng(s, "NSUM") = 1;
  *ref(s, "SYMBOL") = 0;
  *ref(s, "PSYMBOL") = 0;
  *flt(s, "THICK") = 1.0f;
  *ref(s, "VERTCOLORS") = 0;
  *dbl(s, "ZVALUE") = 0;
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LINEDATA")) = 0;
  igGraphicSetReady(s, 1);
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v, int action) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  // Does nothing unless the object is flagged as restored, so methods can call it on entry at
  // little cost.
  restore(s, action, nullptr);
  return s;
}

int plot_set(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  // Read before the setters run, so that a change still pending from shared data leads to a
  // rebuild even when this call gives no reshaping keyword.
  const bool rebuild = init || igGraphicGetDataDirty(s);
  KWO_ogApply(call, s, g_props);
  // Goes by the keywords given, not by whether their values were accepted; a refused one costs a
  // needless rebuild at worst.
  if (any_given(call, kDirtying)) KWO_igGraphicSetDirty(s, 1);
  if (rebuild || any_given(call, kReshaping)) {
    // Built once after all setters have run, because precision, data, averaging, window and cuts
    // together shape the line. The dirty mark is cleared after that.
    build_line(s);
    igGraphicSetDataDirty(s, 0);
  }
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  // Errors are raised at the end, when the line already matches the stored fields, since a long
  // jump out of here would skip whatever follows. INIT passes MSG_SUPPRESS, so its error stays in
  // the call.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

int plot_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // Must come before free_line: a restored object still carries the LINEDATA value of the session
  // that saved it, and restore zeroes it.
  if (!restore(s, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  // A failure here returns early, with the line record and the colours still attached to the
  // object.
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  free_line(s);
  // These two are dropped because the plot made them for itself; the DATA reference, which can be
  // shared with other plots, is just zeroed.
  og_attr::drop(ref(s, "VERTCOLORS"));
  og_attr::drop(ref(s, "PSYMBOL"));
  *ref(s, "DATA") = 0;
  return KWO_igGraphicCleanup(s, action, errstate);
}

// The data arguments of INIT: Y, or X and Y.
void init_data(KWO_HEAPVAR *s, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args) {
  // ZVALUE and USE_ZVALUE are read ahead of the normal keyword pass because the vertices made
  // below already need the z value.
  if (KWO_VARIABLE *z = KWO_ogKw(call, "ZVALUE")) *dbl(s, "ZVALUE") = KWO_DoubleScalar(z);
  if (KWO_VARIABLE *u = KWO_ogKw(call, "USE_ZVALUE")) set_flag(s, kUseZ, number(u) != 0);
  KWO_LONG prec = 0;
  for (int i = 0; i < nargs; ++i)
    if (args[i]->type == TYP_DOUBLE) prec = 1;
  // The keyword overrides the argument types: a double X with DOUBLE=0 still gives
  // single-precision data.
  if (KWO_VARIABLE *d = KWO_ogKw(call, "DOUBLE")) prec = number(d) != 0 ? 1 : 0;
  *lng(s, "PRECISION") = prec;
  for (int i = 0; i < nargs; ++i) {
    KWO_VARIABLE *a = args[i];
    // Scalars are refused; file variables and structures get past this test.
    if (!(a->flags & (VAR_ARRAY | VAR_FILE | VAR_STRUCT))) {
      op::refuse(call, KWO_M_NOSCALAR, KWO_VarName(a));
      return;
    }
    // Vertex counts are kept in 32 bits, as n below shows, so longer arrays are refused before
    // anything is built.
    if ((a->flags & VAR_ARRAY) && a->value.arr->n_elts > INT32_MAX) {
      op::refuse(call, KWO_M_NOMEMINT64, KWO_VarName(a));
      return;
    }
  }
  const double z = (*flags_of(s) & kUseZ) ? *dbl(s, "ZVALUE") : 0.0;
  double mn[3], mx[3];
  int32_t n = 0;
  // With two arguments the first is X and the last is Y; a lone argument is Y, and X is passed as
  // null.
  KWO_VARIABLE *arr = make_vertices(nargs == 2 ? args[0] : nullptr, args[nargs - 1], z, static_cast<int>(prec), &n,
                                    mn, mx);
  og::Tmp guard(arr);
  *ref(s, "DATA") = igGraphicNewData(s, arr, 1);
  // The curve lies in one plane, so the z range starts and ends at the same value.
  igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], z, z);
}

KWO_VARIABLE *plot_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  // Slot 0 receives the object itself, which is why n - 1 data arguments are passed on from plain
  // + 1.
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  return op_data::run_init(s, &call, set_defaults, [&] {
    if (n > 1) init_data(s, &call, n - 1, plain + 1);
    // Refused data end the initialisation here, before any property is registered or applied.
    if (call.error) return;
    if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) register_properties(s);
    plot_set(s, &call, 1, MSG_SUPPRESS);
  }, plot_cleanup);
}

void plot_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  plot_set(s, &k.call, 0, MSG_LONGJMP);
}

// Shared data changed by another plot: the line follows before it is read.
void refresh_line(KWO_HEAPVAR *s) {
  // The usual case: nothing changed since the last build, and the existing line record is kept.
  if (!igGraphicGetDataDirty(s)) return;
  build_line(s);
  igGraphicSetDataDirty(s, 0);
  KWO_igGraphicSetDirty(s, 1);
}

void plot_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // Has to come before the answers, so that they describe the line as the shared data now stand.
  refresh_line(s);
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  // ALL has no getter in g_props, so it is answered here, after the named properties.
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

KWO_VARIABLE *plot_getdataxyzrange(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = settled_self(argv[0], MSG_LONGJMP);
  refresh_line(s);
  // A record can be absent though the data are not marked dirty, because restore zeroes LINEDATA
  // and a session reset frees it. If the build leaves none either, each range is 0 to 0 and the
  // result is 0.
  if (!line_of(s)) build_line(s);
  const LineData *L = line_of(s);
  const char *conv[3] = {"XCOORD_CONV", "YCOORD_CONV", "ZCOORD_CONV"};
  for (int a = 0; a < 3; ++a) {
    double lo = 0, hi = 0;
    if (L) {
      const double *c = dbl(s, conv[a]);
      // The conversion is an offset and a scale: a range of 0 to 10 with [1, 0.5] gives 1 to 6.
      // With a negative scale the pair comes out in descending order; it is not swapped.
      lo = L->range[2 * a] * c[1] + c[0];
      hi = L->range[2 * a + 1] * c[1] + c[0];
    }
    og_gr::store_out(argv[1 + a], og_gr::pair_var(lo, hi));
  }
  return KWO_GettmpLong(L ? 1 : 0);
}

// Takes the object without settling it first, because plot_cleanup calls restore itself.
void plot_cleanup_method(int, KWO_VARIABLE *argv[], char *) { plot_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr); }
void plot_restore(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0], MSG_LONGJMP); }

// Older files kept a single symbol object of their own.
void move_old_symbol(KWO_HEAPVAR *s) {
  // Clearing SYMBOL afterwards makes a second call harmless: it finds nothing to move and leaves
  // PSYMBOL alone.
  if (KWO_HVID old = *ref(s, "SYMBOL")) {
    og_attr::drop(ref(s, "PSYMBOL"));
    *ref(s, "PSYMBOL") = og_attr::keep(KWO_GettmpObjRef(old));
    *ref(s, "SYMBOL") = 0;
  }
}

// Objects left from an earlier session let their line record go.
void session_reset(KWO_HEAPVAR *hv) {
  if (!hv || !(hv->value.flags & VAR_STRUCT) || !KWO_ogIsA(hv->id, "KWOGRPLOT")) return;
  // A restored object that no method has touched yet still holds a LINEDATA value from another
  // session. It must be zeroed before free_line below can take it for a live record.
  if (hv->flags & KWO_HV_RESTORED) {
    *static_cast<KWO_LONG64 *>(KWO_ogTag(hv, "LINEDATA")) = 0;
    move_old_symbol(hv);
  }
  free_line(hv);
}

// The argument counts include the object: INIT takes it plus up to two data arrays,
// GETDATAXYZRANGE takes it plus three outputs.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(plot_init), "KWOGRPLOT::INIT", 1, 3, OG_KW, nullptr},
    {OG_FN(plot_getdataxyzrange), "KWOGRPLOT::GETDATAXYZRANGE", 4, 4, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(plot_setproperty), "KWOGRPLOT::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(plot_getproperty), "KWOGRPLOT::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(plot_cleanup_method), "KWOGRPLOT::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(plot_restore), "KWOGRPLOT::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(op_plot::draw_self), "KWOGRPLOT::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace op_plot {

int restore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!(s->flags & KWO_HV_RESTORED)) return 1;
  move_old_symbol(s);
  // The record of the saving session is not ours.
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LINEDATA")) = 0;
  // If the base part fails, the object is not settled and its references are not exempted.
  if (!KWO_igGraphicRestore(s, 0, action, errstate)) return 0;
  // Runs after move_old_symbol, so a symbol taken over from the old field is covered through
  // PSYMBOL.
  for (const char *t : {"DATA", "PSYMBOL", "VERTCOLORS"}) exempt(*ref(s, t));
  og::settle_restored(s);
  return 1;
}

}  // namespace op_plot

void op_plot_init() {
  // The plot's own properties come first, followed by those of the graphic and component bases.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  // Built before the methods are added, since they parse their keywords with this table.
  g_table = KWO_ogTableMake("KWOGRPLOT", lists, 4);
  og::register_table("KWOGRPLOT", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_ObjSetSessionResetFunc(KWO_StructDefGrPlot(), session_reset);
}
