// KWOgrText: strings shown at locations in a model; creation, properties,
// the shared default font and clean-up. Layout and drawing are in
// an_text_layout.cpp.
#include <cmath>
#include <string>

#include "an_text.h"
#include "kwo/axislabels.h"
#include "kwo/og_font.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_util.h"

namespace {

// Keyword table of the class, built by an_text_init; the keyword processing of Init, SetProperty
// and GetProperty depends on it.
KWO_OG_TABLE *g_table = nullptr;

// The shared default font and the number of texts bound to it.
KWO_HVID g_default_font = 0;
// Raised in igTextGetFont when a text binds the shared font and lowered in igTextReleaseFont; the
// release that brings it to 0 destroys the font.
int64_t g_default_uses = 0;

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
using an_text::flags;

void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  if (on) *flags(s) |= bit;
  else *flags(s) &= ~bit;
}

// n values of a numeric keyword converted to double; 0 when it holds fewer
// than lo or more than hi values.
int numbers(KWO_VARIABLE *v, double *out, KWO_MEMINT lo, KWO_MEMINT hi) {
  const KWO_MEMINT n = op::count_of(v);
  // On a wrong count out is left untouched, so a caller's preset values survive.
  if (n < lo || n > hi) return 0;
  op::TmpVar t;
  KWO_VARIABLE *d = t.hold(v, KWO_VarTypeConvert(v, TYP_DOUBLE));
  const double *p = static_cast<const double *>(op::data_of(d));
  for (KWO_MEMINT i = 0; i < n; ++i) out[i] = p[i];
  return static_cast<int>(n);
}

int set_float(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v) {
  double x = 0;
  numbers(v, &x, 1, 1);
  *flt(s, tag) = static_cast<float>(x);
  return 1;
}

// BASELINE and UPDIR: 2 or 3 values, a missing third is 0.
int set_direction(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // The zeros matter for two-value input: [1, 2] is stored as (1, 2, 0).
  double d[3] = {0, 0, 0};
  if (!numbers(v, d, 2, 3)) {
    og_gr::refuse(call, KWO_M_ARRAY_BADDIMS, "2 or 3", tag);
    return 0;
  }
  for (int i = 0; i < 3; ++i) flt(s, tag)[i] = static_cast<float>(d[i]);
  return 1;
}

int set_bit(KWO_HEAPVAR *s, KWO_LONG bit, KWO_VARIABLE *v) {
  set_flag(s, bit, og::long64_of(v) != 0);
  return 1;
}

int set_alignment(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_float(s, "ALIGNMENT", v); }
int set_valignment(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_float(s, "VERTICAL_ALIGNMENT", v); }
int set_baseline(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_direction(s, "BASELINE", v, c); }
int set_updir(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_direction(s, "UPDIR", v, c); }
int set_onglass(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_bit(s, IG_TEXT_ONGLASS, v); }
int set_formatting(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_bit(s, IG_TEXT_FORMATTING, v); }
int set_kerning(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_bit(s, IG_TEXT_KERNING, v); }
int set_fill_background(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  return set_bit(s, IG_TEXT_FILL_BACKGROUND, v);
}

int set_char_dims(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  double d[2];
  if (numbers(v, d, 2, 2) != 2) {
    og_gr::refuse(call, KWO_M_ARRAY_BADDIMS, "2", "CHAR_DIMENSIONS");
    return 0;
  }
  dbl(s, "CHAR_DIMENSIONS")[0] = d[0];
  dbl(s, "CHAR_DIMENSIONS")[1] = d[1];
  // Written as negated comparisons so that NaN counts as automatic too, like zero and negative
  // sizes. The pair (12, 0) therefore turns automatic dimensions on.
  set_flag(s, IG_TEXT_AUTO_DIMS, !(d[0] > 0) || !(d[1] > 0));
  return 1;
}

int set_fill_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // An undefined value is accepted and leaves the present colour in place.
  if (v->type == TYP_UNDEFINED) return 1;
  if (v->flags & (VAR_ARRAY | VAR_FILE | VAR_STRUCT)) {
    KWO_MSG_ERRSTATE st{};
    // The new colour is made before the old one is dropped, so a refused value leaves the text
    // with the colour it had.
    const KWO_HVID id = KWO_igMakeSingleColorPtr(v, 1, MSG_SUPPRESS, &st);
    if (!id) {
      og_gr::refuse_state(call, st);
      return 0;
    }
    og_attr::drop(ref(s, "FILL_COLOR"));
    op_data::exempt(id);
    *ref(s, "FILL_COLOR") = id;
    return 1;
  }
  // Among plain scalars, -1 removes the colour and other values change nothing.
  if (og::long64_of(v) == -1) og_attr::drop(ref(s, "FILL_COLOR"));
  return 1;
}

int set_font(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const KWO_HVID id = v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? v->value.hvid : 0;
  // Binding the same font again would release it before taking it back, so this case ends early. A
  // text on the shared default goes on even for the same id, because its default flag has to be
  // cleared.
  if (id && id == *ref(s, "FONT") && !(*flags(s) & IG_TEXT_DEFAULT_FONT)) return 1;
  if (!KWO_ogObject(id)) {
    og_gr::refuse(call, KWO_M_OBJREF_BAD, og::obj_name(id).c_str());
    return 0;
  }
  if (!KWO_ogIsA(id, "KWOGRFONT")) {
    og_gr::refuse(call, KWO_M_NOTCLASS, "FONT", "KWOgrFont");
    return 0;
  }
  // Release comes first: it gives up the old binding by its own kind, shared or explicit, and
  // clears the default flag. Storing the new id first would make the release act on the wrong
  // font.
  igTextReleaseFont(s);
  KWO_ogSetRef(ref(s, "FONT"), id);
  return 1;
}

// The number of locations an array holds (its second dimension, 1 for one).
KWO_MEMINT location_count(KWO_VARIABLE *v) {
  // An array [3, 4] holds 4 locations and a plain [3] holds one. A missing value or a scalar
  // counts as 0.
  if (!v || !(v->flags & VAR_ARRAY)) return 0;
  return v->value.arr->n_dim == 1 ? 1 : v->value.arr->dim[1];
}

int set_locations(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // A scalar is accepted without effect, and the locations held so far remain.
  if (!(v->flags & VAR_ARRAY)) return 1;
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_dim > 2) {
    op::refuse(call, KWO_M_ARRAY_ONLY1OR2DIM, "LOCATIONS");
    return 0;
  }
  if (a->dim[0] != 2 && a->dim[0] != 3) {
    og_gr::refuse(call, KWO_M_GR2_BAD2DIMS, "LOCATIONS", "2 or 3", "N");
    return 0;
  }
  if (a->n_elts >= (KWO_MEMINT{1} << 31)) {
    op::refuse(call, KWO_M_NOMEMINT64, "LOCATIONS");
    return 0;
  }
  // LOCATIONS is applied before STRINGS, so when both come in one call the held strings are about
  // to be replaced and comparing with them would refuse a valid pair. set_strings makes the
  // comparison then.
  if (!KWO_ogKw(call, "STRINGS")) {
    const KWO_MEMINT n = igTextGetStringCount(s);
    if (n && n != location_count(v)) {
      og_gr::refuse(call, KWO_M_COUNT_MISMATCH, "LOCATIONS", "STRINGS");
      return 0;
    }
  }
  og_attr::drop(ref(s, "LOCATIONS"));
  op_data::store_copy(ref(s, "LOCATIONS"), v, TYP_DOUBLE);
  return 1;
}

int set_strings(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // A scalar that isn't a string clears the strings, while a non-string array, structure or file
  // variable is refused.
  if (v->type != TYP_STRING) {
    if (v->flags & (VAR_ARRAY | VAR_FILE | VAR_STRUCT)) {
      op::refuse(call, KWO_M_REQSTR, "STRINGS");
      return 0;
    }
    og_attr::drop(ref(s, "STRINGS"));
    return 1;
  }
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_dim != 1) {
    op::refuse(call, KWO_M_GR2_IMAGEARRDIM, "1");
    return 0;
  }
  if (op::count_of(v) >= (KWO_MEMINT{1} << 31)) {
    op::refuse(call, KWO_M_NOMEMINT64, "STRINGS");
    return 0;
  }
  // The copy may take over a temporary value: count first.
  const KWO_MEMINT n = op::count_of(v);
  og_attr::drop(ref(s, "STRINGS"));
  op_data::store_copy(ref(s, "STRINGS"), v, TYP_STRING);
  KWO_VARIABLE *loc = og_attr::held(*ref(s, "LOCATIONS"));
  // Locations that no longer match the string count are dropped, not refused. With 3 locations and
  // 2 new strings, automatic_locations then supplies a [3, 2] array of zeros.
  if (loc && location_count(loc) != n) og_attr::drop(ref(s, "LOCATIONS"));
  return 1;
}

int set_recompute(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const KWO_LONG64 m = og::long64_of(v);
  if (m < 0 || m > 2) {
    op::refuse(call, KWO_M_KEYWORD_BADVAL, "RECOMPUTE_DIMENSIONS");
    return 0;
  }
  // The mode is spread over two flags: 1 sets the first, 2 sets both, 0 clears both. get_recompute
  // reads them back the same way.
  set_flag(s, IG_TEXT_RECOMPUTE, m != 0);
  set_flag(s, IG_TEXT_RECOMPUTE_CTM, m == 2);
  return 1;
}

int set_render_method(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  return og_gr::set_ranged(lng(s, "RENDER_MODE"), v, 0, 1, "RENDER_METHOD", call);
}
int set_long(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v) {
  *lng(s, tag) = static_cast<KWO_LONG>(og::long64_of(v));
  return 1;
}
int set_sel_length(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_long(s, "SELECTION_LENGTH", v); }
int set_sel_start(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_long(s, "SELECTION_START", v); }
int set_cursor(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "DRAW_CURSOR") = og::long64_of(v) != 0 ? 1 : 0;
  return 1;
}

// ---- answers

KWO_VARIABLE *floats(const float *p, int n) {
  KWO_VARIABLE *tmp = nullptr;
  const KWO_MEMINT dims[1] = {n};
  auto *out = static_cast<float *>(static_cast<void *>(KWO_MakeTempArray(TYP_FLOAT, 1, dims, KWO_ARR_INI_NOP, &tmp)));
  for (int i = 0; i < n; ++i) out[i] = p[i];
  return tmp;
}
KWO_VARIABLE *flag_var(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpLong((*flags(s) & bit) ? 1 : 0); }

KWO_VARIABLE *get_alignment(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpFloat(*flt(s, "ALIGNMENT"));
}
KWO_VARIABLE *get_valignment(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpFloat(*flt(s, "VERTICAL_ALIGNMENT"));
}
KWO_VARIABLE *get_baseline(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return floats(flt(s, "BASELINE"), 3); }
KWO_VARIABLE *get_updir(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return floats(flt(s, "UPDIR"), 3); }
KWO_VARIABLE *get_char_dims(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const double *d = dbl(s, "CHAR_DIMENSIONS");
  // Without the automatic flag the stored pair is the answer as it stands. With it, the pair is
  // held relative to the font size and is scaled below, and a zero in either place answers (0, 0).
  if (!(*flags(s) & IG_TEXT_AUTO_DIMS)) return og_gr::pair_var(d[0], d[1]);
  if (d[0] == 0 || d[1] == 0) return og_gr::pair_var(0, 0);
  // This lookup can change state: a text without a live font of its own is bound to the shared
  // default, which may be created here.
  KWO_HEAPVAR *font = igTextGetFont(s);
  const double size = font ? *flt(font, "SIZE") : 0.0;
  return og_gr::pair_var(d[0] * size, d[1] * size);
}
KWO_VARIABLE *get_formatting(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return flag_var(s, IG_TEXT_FORMATTING); }
KWO_VARIABLE *get_fill_background(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return flag_var(s, IG_TEXT_FILL_BACKGROUND);
}
KWO_VARIABLE *get_kerning(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return flag_var(s, IG_TEXT_KERNING); }
KWO_VARIABLE *get_onglass(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return flag_var(s, IG_TEXT_ONGLASS); }
KWO_VARIABLE *get_recompute(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const KWO_LONG f = *flags(s);
  return KWO_GettmpLong((f & IG_TEXT_RECOMPUTE) ? ((f & IG_TEXT_RECOMPUTE_CTM) ? 2 : 1) : 0);
}
KWO_VARIABLE *get_fill_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return op_data::copy_or_minus1(*ref(s, "FILL_COLOR"));
}
KWO_VARIABLE *get_locations(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return op_data::copy_or_minus1(*ref(s, "LOCATIONS"));
}
KWO_VARIABLE *get_strings(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return op_data::copy_or_minus1(*ref(s, "STRINGS"));
}
KWO_VARIABLE *get_font(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // A text on the shared default answers a null object, which keeps the internal font out of user
  // code. An explicit font is looked up first, so its id isn't simply passed on.
  return KWO_GettmpObjRef((*flags(s) & IG_TEXT_DEFAULT_FONT) ? 0 : KWO_ogLive(*ref(s, "FONT"), nullptr));
}
KWO_VARIABLE *get_render_method(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "RENDER_MODE"));
}
KWO_VARIABLE *get_sel_length(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "SELECTION_LENGTH"));
}
KWO_VARIABLE *get_sel_start(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "SELECTION_START"));
}
KWO_VARIABLE *get_cursor(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "DRAW_CURSOR")); }

// Keywords with this mask are accepted by Init, SetProperty and GetProperty alike.
constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;

// In the order the keywords are applied.
const KWO_OG_PROP g_props[] = {
    {"ALIGNMENT", kIO, set_alignment, get_alignment},
    {"FILL_COLOR", kIO, set_fill_color, get_fill_color},
    {"FILL_BACKGROUND", kIO, set_fill_background, get_fill_background},
    {"BASELINE", kIO, set_baseline, get_baseline},
    {"CHAR_DIMENSIONS", kIO, set_char_dims, get_char_dims},
    {"ONGLASS", kIO, set_onglass, get_onglass},
    {"FONT", kIO, set_font, get_font},
    {"ENABLE_FORMATTING", kIO, set_formatting, get_formatting},
    {"KERNING", kIO, set_kerning, get_kerning},
    {"LOCATIONS", kIO, set_locations, get_locations},
    {"RECOMPUTE_DIMENSIONS", kIO, set_recompute, get_recompute},
    {"STRINGS", kIO, set_strings, get_strings},
    {"UPDIR", kIO, set_updir, get_updir},
    {"RENDER_METHOD", kIO, set_render_method, get_render_method},
    {"SELECTION_LENGTH", kIO, set_sel_length, get_sel_length},
    {"SELECTION_START", kIO, set_sel_start, get_sel_start},
    {"DRAW_CURSOR", kIO, set_cursor, get_cursor},
    {"VERTICAL_ALIGNMENT", kIO, set_valignment, get_valignment},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// The closing nullptr ends the list, since KWO_ogAll gets no length.
const char *const g_all_tags[] = {
    "ALIGNMENT", "ALPHA_CHANNEL", "BASELINE", "CHAR_DIMENSIONS", "CLIP_PLANES", "COLOR", "COMPONENT_VERSION",
    "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DRAW_CURSOR", "ENABLE_FORMATTING",
    "FILL_BACKGROUND", "FILL_COLOR", "FONT", "HIDE", "KERNING", "LOCATIONS", "NAME", "ONGLASS", "PALETTE", "PARENT",
    "RECOMPUTE_DIMENSIONS", "RENDER_METHOD", "SELECTION_LENGTH", "SELECTION_START", "SHADER", "STRINGS", "UPDIR",
    "VERTICAL_ALIGNMENT", "XCOORD_CONV", "XRANGE", "YCOORD_CONV", "YRANGE", "ZCOORD_CONV", "ZRANGE", nullptr};

// Values the text itself owns: text_cleanup drops them and igTextRestore exempts them again. A new
// tag that holds an owned heap variable belongs here as well, or both steps pass it by.
const char *const kOwned[] = {"LOCATIONS", "STRINGS", "FILL_COLOR"};

void register_properties(KWO_HEAPVAR *s) {
  // The descriptor calls need the object as a variable, so a local cell carries its id for their
  // duration.
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = s->id;
  KWO_itCreatePropertyDescriptor(&cell, "ALIGNMENT", "Horizontal alignment", itPropFloat, 0, 1, 0,
                                 "Horizontal alignment", "", 0.0, 1.0, 0.05);
  KWO_itCreatePropertyDescriptor(&cell, "VERTICAL_ALIGNMENT", "Vertical alignment", itPropFloat, 0, 1, 1,
                                 "Vertical alignment", "", 0.0, 1.0, 0.05);
  static const op_data::Descriptor kProps[] = {
      {"RENDER_METHOD", "Render method", itPropEnumlist, 0, 1, 1, "Render method", "Texture,Triangles"},
      {"FILL_BACKGROUND", "Fill background", itPropBoolean, 0, 1, 1, "Text background opaque  ", ""},
      {"FILL_COLOR", "Fill color", itPropColor, 0, 1, 1, "Text background color  ", ""},
      {"KERNING", "Kerning", itPropBoolean, 0, 1, 1, "Kerning", ""},
      {"ENABLE_FORMATTING", "Enable format", itPropBoolean, 0, 1, 1, "Enable formatting", ""},
      {"ONGLASS", "On glass", itPropBoolean, 0, 1, 1, "On Glass", ""},
      {"RECOMPUTE_DIMENSIONS", "Recompute dimensions", itPropEnumlist, 0, 1, 1, "Recompute character dimensions",
       "Never,Previous,Always"},
      {"STRINGS", "Text strings", itPropUserdef, 1, 0, 1, "Text strings", ""},
      {"LOCATIONS", "Text locations", itPropUserdef, 1, 0, 1, "Text locations", ""},
      {"BASELINE", "Baseline direction", itPropUserdef, 1, 0, 1, "Baseline direction", ""},
      {"UPDIR", "Up direction", itPropUserdef, 1, 0, 1, "Up direction", ""},
  };
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
}

// Must run before a step that can fail, because text_cleanup reads the reference tags. With them
// at 0, cleaning up a half-built text finds nothing stale to release.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRTEXTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *flags(s) = IG_TEXT_AUTO_DIMS;
  *flt(s, "ALIGNMENT") = 0.0f;
  *flt(s, "VERTICAL_ALIGNMENT") = 0.0f;
  const float b[3] = {1, 0, 0}, u[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    flt(s, "BASELINE")[i] = b[i];
    flt(s, "UPDIR")[i] = u[i];
  }
  dbl(s, "CHAR_DIMENSIONS")[0] = dbl(s, "CHAR_DIMENSIONS")[1] = 0.0;
  for (const char *t : {"FONT", "LOCATIONS", "STRINGS", "SUBPARENT", "FILL_COLOR"}) *ref(s, t) = 0;
  for (const char *t : {"RENDER_MODE", "SELECTION_START", "SELECTION_LENGTH", "DRAW_CURSOR"}) *lng(s, t) = 0;
}

// Locations [3, n] of zeros for strings that have none.
void automatic_locations(KWO_HEAPVAR *s) {
  // Existing locations are left alone, and without strings there is no count to size the array by.
  if (*ref(s, "LOCATIONS") || !og_attr::held(*ref(s, "STRINGS"))) return;
  const KWO_MEMINT n = igTextGetStringCount(s);
  if (n <= 0) return;
  KWO_VARIABLE *tmp = nullptr;
  const KWO_MEMINT dims[2] = {3, n};
  // A single string gets a plain [3] array, not [3, 1]; location_count reads that form as one
  // location.
  KWO_MakeTempArray(TYP_DOUBLE, n == 1 ? 1 : 2, dims, KWO_ARR_INI_ZERO, &tmp);
  *ref(s, "LOCATIONS") = og_attr::keep(tmp);
}

// The data range of the locations (z 0 for two coordinates).
void locations_range(KWO_HEAPVAR *s) {
  KWO_VARIABLE *loc = og_attr::held(*ref(s, "LOCATIONS"));
  if (!loc || !(loc->flags & VAR_ARRAY) || loc->type != TYP_DOUBLE) return;
  // The first dimension is the coordinates per location, so a [2, 4] array has 8 / 2 = 4 points.
  // The first point seeds the range, which keeps the initial zeros from widening it.
  const KWO_MEMINT k = loc->value.arr->dim[0], n = loc->value.arr->n_elts / k;
  const double *p = reinterpret_cast<const double *>(loc->value.arr->data);
  double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
  for (KWO_MEMINT i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = c < k ? p[i * k + c] : 0.0;
      if (i == 0 || x < mn[c]) mn[c] = x;
      if (i == 0 || x > mx[c]) mx[c] = x;
    }
  if (n > 0) igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
}

int text_set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  KWO_ogApply(call, s, g_props);
  // Runs after the keywords are applied, because set_strings may just have dropped locations that
  // no longer fit.
  automatic_locations(s);
  static const char *const kQuiet[] = {"CHAR_DIMENSIONS", "RECOMPUTE_DIMENSIONS"};
  for (const KWO_OG_PROP *p = g_props; p->keyword; ++p) {
    if (!KWO_ogKw(call, p->keyword) || !p->set) continue;
    if (p->keyword == kQuiet[0] || p->keyword == kQuiet[1]) continue;
    KWO_igGraphicSetDirty(s, 1);
    break;
  }
  // During Init the superclass has already seen this call through KWO_igGraphicInit, so its
  // keywords are passed on only for a later SetProperty.
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  // Refusals collect in the call while the other keywords are still applied, and are raised once
  // here. With MSG_SUPPRESS the caller finds the error in call.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  // A restored object has to be settled before its tags are used, since saved references may name
  // values that are gone or of another type.
  if (s->flags & KWO_HV_RESTORED) igTextRestore(s, 0, MSG_LONGJMP, nullptr);
  return s;
}

int text_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // Restore first, so the references released below are settled ones. The in-cleanup argument is 1
  // here, unlike in settled_self.
  if ((s->flags & KWO_HV_RESTORED) && !igTextRestore(s, 1, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  // The text's own values go while the object is still whole; the superclass cleanup comes last.
  // SUBPARENT is a plain id without a counted reference, so it is just zeroed.
  for (const char *t : kOwned) og_attr::drop(ref(s, t));
  igTextReleaseFont(s);
  *ref(s, "SUBPARENT") = 0;
  return KWO_igGraphicCleanup(s, action, errstate);
}

int text_init(KWO_HEAPVAR *s, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action) {
  if (!KWO_igGraphicInit(s, call, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(call, action);
    return 0;
  }
  set_defaults(s);
  try {
    // The positional string is stored before the keywords are applied, so a STRINGS keyword in the
    // same call replaces it.
    if (nargs > 0 && args[0]) {
      KWO_VARIABLE *v = args[0];
      if (v->type != TYP_STRING) op::refuse(call, KWO_M_REQSTR, "String");
      else if ((v->flags & VAR_ARRAY) && v->value.arr->n_dim != 1) op::refuse(call, KWO_M_GR2_IMAGEARRDIM, "1");
      else if (op::count_of(v) >= (KWO_MEMINT{1} << 31)) op::refuse(call, KWO_M_NOMEMINT64, "String");
      else op_data::store_copy(ref(s, "STRINGS"), v, TYP_STRING);
    }
    if (!call->error) {
      igGraphicSetReady(s, 1);
      if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) register_properties(s);
      text_set_property(s, call, 1, MSG_SUPPRESS);
      // Waits until the keywords are in, because automatic_locations may have made the array the
      // range is taken from.
      if (!call->error) locations_range(s);
    }
  } catch (...) {
    // The text is cleaned up before the exception travels on, so callers deal with the bare object
    // alone. The error path below does the same for refused keywords.
    text_cleanup(s, MSG_INFO, nullptr);
    throw;
  }
  if (call->error) {
    text_cleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(call, action);
    return 0;
  }
  return 1;
}

KWO_VARIABLE *text_init_method(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // plain[0] is the object itself, so the string argument starts at plain + 1 and the count drops
  // by one: Init called with one string has n = 2 and passes 1.
  text_init(s, &call, n - 1, plain + 1, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void text_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  text_set_property(s, &k.call, 0, MSG_LONGJMP);
}

void text_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // The text answers its own keywords first and the superclass adds the rest. ALL has no getter in
  // the table, so it is answered separately at the end.
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void text_cleanup_method(int, KWO_VARIABLE *argv[], char *) {
  // Takes the object unsettled on purpose: text_cleanup restores it itself with the in-cleanup
  // argument set.
  text_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr);
}

// Settling is the whole job, and an object without the restored flag passes through unchanged.
void text_restore_method(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0]); }

void reset_session(KWO_HEAPVAR *) {
  // The shared font is forgotten, not destroyed; igTextGetFont creates another when a text next
  // needs it.
  g_default_font = 0;
  g_default_uses = 0;
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(text_init_method), "KWOGRTEXT::INIT", 1, 2, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(text_setproperty), "KWOGRTEXT::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(text_getproperty), "KWOGRTEXT::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(text_cleanup_method), "KWOGRTEXT::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(text_restore_method), "KWOGRTEXT::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(an_text::draw_self), "KWOGRTEXT::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace an_text {
KWO_LONG *flags(KWO_HEAPVAR *s) { return og::lng(s, "TEXTFLAGS"); }
}  // namespace an_text

extern "C" {

void *igHeapVarElements(KWO_HVID id, KWO_MEMINT *count) {
  KWO_VARIABLE *v = og_attr::held(id);
  // A missing variable gives count 0 and a null pointer. count may be null when the caller wants
  // the data alone.
  if (count) *count = v ? op::count_of(v) : 0;
  return v ? op::data_of(v) : nullptr;
}

KWO_MEMINT igTextGetStringCount(KWO_HEAPVAR *s) {
  const KWO_HVID id = *ref(s, "STRINGS");
  KWO_VARIABLE *v = og_attr::held(id);
  // Strings that are missing or of another type count as 0, which set_locations takes as nothing
  // to compare with.
  if (!v || v->type != TYP_STRING) return 0;
  KWO_MEMINT n = 0;
  igHeapVarElements(id, &n);
  return n;
}

KWO_HEAPVAR *igTextGetFont(KWO_HEAPVAR *s) {
  KWO_HVID *font = ref(s, "FONT");
  // An explicit font wins while it is alive. If it was destroyed, the reference is cleared and the
  // text goes on to the shared default below.
  if (*font && !(*flags(s) & IG_TEXT_DEFAULT_FONT)) {
    if (KWO_HEAPVAR *f = KWO_ogObject(*font)) return f;
    *font = 0;  // destroyed under the text: fall back to the shared one
  }
  // The text may still name an earlier shared font; that binding is given up before the current
  // one is taken.
  if ((*flags(s) & IG_TEXT_DEFAULT_FONT) && *font != g_default_font) igTextReleaseFont(s);
  KWO_HEAPVAR *def = KWO_ogObject(g_default_font);
  // The shared font may have been destroyed since its id was noted. The count restarts with the
  // new font, because texts still naming the old one haven't been counted for it.
  if (!def) {
    g_default_font = 0;
    g_default_uses = 0;
    def = igFontCreateDefault(1);
    if (!def) return nullptr;
    op_data::exempt(def->id);
    g_default_font = def->id;
  }
  // Counts a binding once: repeated calls for a text already on the shared font leave the count as
  // it is. Three texts that each ask twice give 3, not 6.
  if (*font != g_default_font) {
    ++g_default_uses;
    *font = g_default_font;
  }
  *flags(s) |= IG_TEXT_DEFAULT_FONT;
  return def;
}

void igTextReleaseFont(KWO_HEAPVAR *s) {
  KWO_HVID *font = ref(s, "FONT");
  if (*flags(s) & IG_TEXT_DEFAULT_FONT) {
    if (*font && *font == g_default_font) {
      // The last user takes the font with it. The globals are cleared before the destruction, so
      // they don't name a font that is on its way out.
      if (--g_default_uses <= 0) {
        g_default_uses = 0;
        g_default_font = 0;
        og::destroy(*font);
      }
    } else if (*font) {
      og::destroy(*font);  // a stale shared font of an earlier binding
    }
    *flags(s) &= ~IG_TEXT_DEFAULT_FONT;
    *font = 0;
    return;
  }
  // An explicit font isn't the text's to destroy; just the reference is given up.
  KWO_ogSetRef(font, 0);
}

void igTextSetString(KWO_HEAPVAR *s, const char *string, KWO_MEMINT i) {
  KWO_VARIABLE *v = og_attr::held(*ref(s, "STRINGS"));
  // Without strings the call doesn't return here, because the message jumps out. An index out of
  // range is merely reported and leaves the text unchanged.
  if (!v || v->type != TYP_STRING) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, "KWOgrText Strings");
  if (i < 0 || i >= op::count_of(v)) {
    KWO_Message(KWO_M_BADARROFF, MSG_RET, "KWOgrText Strings");
    return;
  }
  KWO_STRING *str = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) + i : &v->value.str;
  KWO_ogStoreText(str, string);  // the old text is freed
  // A scalar's cell must say it owns its text, or freeing or overwriting the
  // variable leaves the text behind.
  if (!(v->flags & VAR_ARRAY) && (str->stype & KWO_STRING_DYNAMIC)) v->flags |= VAR_DYNAMIC;
  KWO_igGraphicSetDirty(s, 1);
}

void igTextSetLocation(KWO_HEAPVAR *s, const double *point, int ncoords, KWO_MEMINT i) {
  KWO_VARIABLE *v = og_attr::held(*ref(s, "LOCATIONS"));
  // Without a double array there is nothing to write to, and the call ends silently.
  if (!v || !(v->flags & VAR_ARRAY) || v->type != TYP_DOUBLE) return;
  const KWO_MEMINT k = v->value.arr->dim[0], n = location_count(v);
  if (i < 0 || i >= n) {
    KWO_Message(KWO_M_BADARROFF, MSG_RET, "KWOgrText Locations");
    return;
  }
  if (ncoords != 2 && ncoords != 3) {
    KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_RET, "2 or 3", "KWOgrText Locations");
    return;
  }
  // A two-coordinate array can't take a z, so it is rebuilt with three: (1, 2) and (3, 4) become
  // (1, 2, 0) and (3, 4, 0) before the new point is written.
  if (k < ncoords) {
    // Every location keeps its coordinates and gets z 0.
    KWO_VARIABLE *tmp = nullptr;
    const KWO_MEMINT dims[2] = {3, n};
    auto *w = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, n == 1 ? 1 : 2, dims, KWO_ARR_INI_ZERO, &tmp));
    const double *old = reinterpret_cast<const double *>(v->value.arr->data);
    for (KWO_MEMINT j = 0; j < n; ++j)
      for (KWO_MEMINT c = 0; c < k; ++c) w[j * 3 + c] = old[j * k + c];
    // The old array is dropped after its values are copied, because old points into it. v is
    // fetched again since the former pointer no longer names the held variable.
    og_attr::drop(ref(s, "LOCATIONS"));
    *ref(s, "LOCATIONS") = og_attr::keep(tmp);
    v = og_attr::held(*ref(s, "LOCATIONS"));
  }
  const KWO_MEMINT kk = v->value.arr->dim[0];
  double *loc = reinterpret_cast<double *>(v->value.arr->data) + i * kk;
  bool changed = false;
  for (KWO_MEMINT c = 0; c < kk; ++c) {
    // A two-coordinate point written to a three-coordinate array sets z to 0 and doesn't keep the
    // former z.
    const double x = c < ncoords ? point[c] : 0.0;
    if (loc[c] != x) changed = true;
    loc[c] = x;
  }
  // An unchanged point doesn't mark the text dirty, which spares a needless update when callers
  // set the same position repeatedly.
  if (changed) KWO_igGraphicSetDirty(s, 1);
}

// Stored as a bare id without a counted reference, so the text doesn't keep its owner alive.
void igTextSetSubParent(KWO_HEAPVAR *s, KWO_HVID id) { *ref(s, "SUBPARENT") = id; }

// Creates the object without running Init. igTextInit has to follow before the other calls can
// rely on its tags.
KWO_HEAPVAR *igTextNew(void) {
  og::Tmp name(KWO_StrToSTRING("KWOgrText"));
  return KWO_ObjNewCreateBaseVar(name.v);
}

int igTextInit(KWO_HEAPVAR *s, int argc, KWO_VARIABLE *argv[], char *argk, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // For actions other than a jump, text_init runs suppressed so that the error state can be copied
  // to the caller before the message is raised.
  const int ok = text_init(s, &call, n - 1, plain + 1, action == MSG_LONGJMP ? MSG_LONGJMP : MSG_SUPPRESS);
  if (!ok && action != MSG_LONGJMP) {
    if (errstate) *errstate = call.errstate;
    if (action != MSG_SUPPRESS) KWO_ogRaise(&call, action);
  }
  return ok;
}

int igTextLabelSource(KWO_VARIABLE *v, igTextLabelSourceRec *r) {
  *r = igTextLabelSourceRec{};
  // Returns 0 when the value is no object reference or names a dead object. The record borrows
  // pointers into v and the text's strings, so both must outlive its use.
  if (!v || v->type != TYP_OBJREF) return 0;
  // An array yields one label per object, and its elements aren't checked until
  // igTextLabelStringAt reads them.
  if (v->flags & VAR_ARRAY) {
    r->is_array = 1;
    r->object_count = r->label_count = v->value.arr->n_elts;
    r->ids = reinterpret_cast<const KWO_HVID *>(v->value.arr->data);
    return 1;
  }
  r->object_count = 1;
  r->ids = &v->value.hvid;
  KWO_HEAPVAR *t = KWO_ogObject(v->value.hvid);
  if (!t) return 0;
  // An object that isn't a text, or a text without strings, is still accepted, with a label count
  // of 0.
  if (!KWO_ogIsA(t->id, "KWOGRTEXT") || !*ref(t, "STRINGS")) return 1;
  KWO_VARIABLE *str = og_attr::held(*ref(t, "STRINGS"));
  if (!str) return 0;
  if (str->type == TYP_STRING) {
    r->string_count = r->label_count = op::count_of(str);
    r->strings =
        (str->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(str->value.arr->data) : &str->value.str;
  }
  return 1;
}

const KWO_STRING *igTextLabelStringAt(KWO_VARIABLE *, const igTextLabelSourceRec *r, int64_t i) {
  if (!r || i < 0) return nullptr;
  // For an array, i picks the object and its first string is the label: with three texts, i = 2
  // gives the first string of the third. For a single text, i picks among its own strings.
  if (r->is_array) {
    if (i >= r->object_count) return nullptr;
    KWO_HEAPVAR *t = KWO_ogObject(r->ids[i]);
    if (!t || !KWO_ogIsA(t->id, "KWOGRTEXT")) return nullptr;
    KWO_VARIABLE *str = og_attr::held(*ref(t, "STRINGS"));
    if (!str || str->type != TYP_STRING || op::count_of(str) < 1) return nullptr;
    return (str->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(str->value.arr->data) : &str->value.str;
  }
  // r->strings points into the text's data, so the object is looked up again before the pointer is
  // used.
  if (!r->strings || i >= r->string_count || !KWO_ogObject(r->ids[0])) return nullptr;
  return r->strings + i;
}

int igTextRestore(KWO_HEAPVAR *s, int in_cleanup, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_HVID *loc = ref(s, "LOCATIONS");
  // A reference whose variable didn't survive the restore is cleared, so later code sees no
  // locations instead of a dead id.
  if (*loc && !og_attr::held(*loc)) *loc = 0;
  // Locations are brought back to double, because locations_range and igTextSetLocation skip
  // arrays of another type.
  if (KWO_VARIABLE *v = og_attr::held(*loc))
    if (v->type != TYP_DOUBLE) op_data::store_copy(loc, v, TYP_DOUBLE);
  // A saved binding names a copy of the shared font that nothing else
  // counts: it goes, and the next layout binds the shared font again.
  if ((*flags(s) & IG_TEXT_DEFAULT_FONT) && *ref(s, "FONT") != g_default_font) igTextReleaseFont(s);
  if (!KWO_igGraphicRestore(s, in_cleanup, action, errstate)) return 0;
  // Done after the superclass restore succeeds, for the same tags that text_cleanup releases.
  for (const char *t : kOwned) op_data::exempt(*ref(s, t));
  og::settle_restored(s);
  return 1;
}

}  // extern "C"

KWO_HVID igTextMakeLabel(KWO_HVID owner, KWO_VARIABLE *strings, const std::vector<std::string> &names,
                         const std::vector<KWO_VARIABLE *> &values) {
  KWO_HEAPVAR *t = igTextNew();
  if (!t) return 0;
  const KWO_HVID id = t->id;
  og::Tmp self(KWO_GettmpObjRef(id));
  // The two empty keys stand for the positional arguments, object and strings, so keys and
  // arguments stay in step. With names {"FONT"}, argv is self, strings, font and the keys are "",
  // "", "FONT". names and values must be equally long.
  std::vector<KWO_VARIABLE *> argv{self.v, strings};
  argv.insert(argv.end(), values.begin(), values.end());
  std::vector<std::string> keys{"", ""};
  keys.insert(keys.end(), names.begin(), names.end());
  const std::string argk = og::argk_of(keys);
  t->flags |= KWO_HV_IN_INIT;
  int ok = 0;
  try {
    ok = igTextInit(t, static_cast<int>(argv.size()), argv.data(), const_cast<char *>(argk.data()), MSG_LONGJMP,
                    nullptr);
  } catch (...) {
    // INIT cleaned the text up; the bare object goes with it.
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
    throw;
  }
  // The object is looked up again by id after Init, so the pointer from before the call isn't
  // relied on.
  t = KWO_ogObject(id);
  if (!t) return 0;
  t->flags &= ~static_cast<uint32_t>(KWO_HV_IN_INIT);
  if (!ok) {
    KWO_HeapVarDelete(id, nullptr, 0);
    return 0;
  }
  // The caller now owns the label, and igTextDropLabel is the way to detach or destroy it.
  t->flags |= KWO_HV_EXEMPT;
  igTextSetSubParent(t, owner);
  return id;
}

KWO_VARIABLE *igLabelNames(KWO_HEAPVAR *s, const char *tag, int n) {
  KWO_VARIABLE *v = nullptr;
  // The names are copied into a temporary the caller must free. n must not exceed the number of
  // strings the tag holds; the calls here ask for 2, 7 and 12.
  auto *d = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, KWO_ARR_INI_ZERO, &v));
  const auto *src = static_cast<KWO_STRING *>(KWO_ogTag(s, tag));
  for (int i = 0; i < n; ++i) KWO_ogStoreText(d + i, KWO_ogText(src + i));
  return v;
}

void igTextFormatLabels(KWO_VARIABLE *texts, std::vector<double> values, const igLabelFormat &f) {
  if (!texts || values.empty()) return;
  // Name lists are built only when asked for and when an object supplies them. The holders free
  // them on return, so the record that borrows them is valid for this one call.
  og::Tmp am(f.am_pm && f.names_of ? igLabelNames(f.names_of, "AM_PM", 2) : nullptr),
      days(f.days && f.names_of ? igLabelNames(f.names_of, "DAYS_OF_WEEK", 7) : nullptr),
      months(f.months && f.names_of ? igLabelNames(f.names_of, "MONTHS", 12) : nullptr);
  KWO_STRING none{};
  KWO_OGTICKLABEL_REC rec{};
  rec.format = f.format ? f.format : &none;
  rec.data = f.data;
  rec.axis = f.axis;
  rec.text = texts;
  rec.months = months.v;
  rec.days_of_week = days.v;
  rec.am_pm = am.v;
  rec.log = f.log;
  // The formatter snaps values near zero in place: the copy is ours.
  KWO_AxisFormatTickLabel(static_cast<int>(values.size()), values.data(), 1, f.level, f.level_arg, f.unit, &rec);
}

void igTextDropLabel(KWO_HVID id, bool destroy) {
  KWO_HEAPVAR *t = KWO_ogObject(id);
  // An id whose object is already gone is ignored, so dropping a label twice is harmless.
  if (!t) return;
  // The owner link is cleared even if the label isn't destroyed, so a surviving text doesn't name
  // an owner that gave it up.
  if (KWO_ogIsA(id, "KWOGRTEXT")) igTextSetSubParent(t, 0);
  if (destroy) og::destroy(id);
}

void an_text_index_init();

void an_text_init() {
  an_text_index_init();
  // The text's own properties come first, followed by those of the graphic and component levels.
  // The count passed below must match this list.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRTEXT", lists, 4);
  og::register_table("KWOGRTEXT", g_table);
  // The second argument tells functions from procedures: 1 for Init, which returns a value, and 0
  // for the rest.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  if (KWO_STRUCTDEF *def = KWO_StructDefGrText()) KWO_ObjSetSessionResetFunc(def, reset_session);
}
