// KWOgrSymbol: the marker drawn at the vertices of plots, polylines and
// contours, one of the built-in shapes or a graphic or model of the user's.
#include <algorithm>
#include <cmath>

#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/og_symbol.h"
#include "og_palette_util.h"
#include "og_symbol_util.h"

namespace {

// Null until og_symbol_init stores the registered class table. INIT, SETPROPERTY and GETPROPERTY
// all pass it on, so registration has to come before any of them runs.
KWO_OG_TABLE *g_table = nullptr;

// Answers a pointer into the symbol's own storage, so writing through it changes the symbol. The
// cast is unchecked: the tag must name a float field.
float *fld(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "FLAGS"); }

// The low byte of FLAGS holds the shape and the bits above it hold switches such as
// IG_SYMBOL_FILLED, which stay as they are. The shape must lie within 0 to 255: a larger or
// negative one would spill into the switches, since it is merged without a mask.
void set_shape(KWO_HEAPVAR *s, KWO_LONG shape) { *flags_of(s) = (*flags_of(s) & ~KWO_LONG{0xFF}) | shape; }

// An object given as symbol must be one graphic or model; answers 1 when
// it is, else 0 after the message with the action.
int object_accepted(KWO_VARIABLE *v, const char *name, int action) {
  if (v->flags & VAR_ARRAY) {
    KWO_MessageVarError(KWO_M_OBJREF_NOTSCALAR, v, action);
    return 0;
  }
  if (!KWO_ogIsA(v->value.hvid, "KWOGRGRAPHIC") && !KWO_ogIsA(v->value.hvid, "KWOGRMODEL")) {
    KWO_Message(KWO_M_NOTCLASS, action, name, "KWOgrGraphic or KWOgrModel");
    return 0;
  }
  return 1;
}

// The class is not tested here, so callers run object_accepted first. DATA and the shape byte
// change together because get_data reads DATA only when the byte says IG_SYMBOL_OBJECT.
void take_object(KWO_HEAPVAR *s, KWO_HVID id) {
  KWO_ogSetRef(og::ref(s, "DATA"), id);
  set_shape(s, IG_SYMBOL_OBJECT);
}

// A shape index as a scalar LONG (the caller limits it).
KWO_LONG shape_of(KWO_VARIABLE *v) {
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return KWO_LongScalar(v);
}

int set_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Checked before the held reference is given up, so that a refused value
  // leaves the symbol as it was.
  if (v->type == TYP_OBJREF) {
    // The answer can be ignored because MSG_LONGJMP does not return after a refusal, so
    // take_object runs only for an accepted object.
    object_accepted(v, "DATA", MSG_LONGJMP);
    take_object(s, v->value.hvid);
  } else {
    // Negative numbers become 0, which means no shape: -5 is stored as 0. Too large an index
    // raises an error here, whereas INIT's plain argument is clamped.
    const KWO_LONG shape = std::max<KWO_LONG>(shape_of(v), 0);
    if (shape >= IG_SYMBOL_SHAPES) KWO_Message(KWO_M_PLOT_PSYMBAD, MSG_LONGJMP);
    KWO_ogSetRef(og::ref(s, "DATA"), 0);
    set_shape(s, shape);
  }
  *flags_of(s) |= IG_SYMBOL_CHANGED;
  return 1;
}
int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // The range is tested on the 64-bit value, before narrowing. Cast first, 4294967297 would wrap
  // to 1 and pass as a valid setting.
  const KWO_LONG64 a = og::long64_of(v);
  if (a < 0 || a > 3) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "ANTIALIAS");
  *og::lng(s, "ANTIALIAS") = static_cast<KWO_LONG>(a);
  *flags_of(s) |= IG_SYMBOL_CHANGED;
  return 1;
}
// A scalar, whatever its value, removes the colour, so the getter answers -1 from then on. An
// array is made into a new colour heap variable.
int set_color_field(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v) {
  KWO_HVID *field = og::ref(s, tag);
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(field);
    return 1;
  }
  // Made before the old colour is dropped: a value that fails here jumps out with the field still
  // holding its former colour.
  const KWO_HVID id = KWO_igMakeSingleColorPtr(v, 1, MSG_LONGJMP, nullptr);
  og_attr::drop(field);
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags |= KWO_HV_EXEMPT;
  *field = id;
  return 1;
}
int set_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_color_field(s, "COLOR", v); }
int set_fill_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_color_field(s, "FILL_COLOR", v); }
int set_filled(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  if (og::long64_of(v)) *flags_of(s) |= IG_SYMBOL_FILLED;
  else *flags_of(s) &= ~KWO_LONG{IG_SYMBOL_FILLED};
  return 1;
}
// An array sets only as many leading elements as it has: [2, 3] on a size of 1, 1, 1 gives 2, 3,
// 1. A scalar sets all three alike.
int set_size(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  const KWO_MEMINT n = og_attr::count_of(v);
  // This limit also protects the three-element buffer x further down, into which n values are
  // converted.
  if ((v->flags & VAR_ARRAY) && n > 3) {
    KWO_Message(KWO_M_GR2_PAT_BADARR, MSG_RET, "SIZE", "3 or fewer");
    return 0;
  }
  double *size = static_cast<double *>(KWO_ogTag(s, "SIZE"));
  if (!(v->flags & VAR_ARRAY)) {
    std::fill(size, size + 3, KWO_DoubleScalar(v));
    return 1;
  }
  if (!KWO_TypeCanConvert(v->type, TYP_DOUBLE)) {
    KWO_DoubleScalar(v);  // raises the conversion message
    return 0;
  }
  double x[3];
  KWO_ConvertRun(v->value.arr->data, x, n, v->type, TYP_DOUBLE, 0);
  std::copy(x, x + n, size);
  return 1;
}
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *fld(s, "THICK") = og_sym::thick_of(v);
  return 1;
}
int set_alpha(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  const double a = KWO_DoubleScalar(v);
  float *field = fld(s, "ALPHA_CHANNEL");
  if (a == *field) return 1;
  // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
  // The message uses MSG_RET, so control comes back and 0 is answered with the field unchanged.
  if (!(a >= 0.0 && a <= 1.0)) {
    KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "ALPHA_CHANNEL");
    return 0;
  }
  *field = static_cast<float>(a);
  return 1;
}

// A colour field's value, or LONG -1 when the graphic's colour is used.
KWO_VARIABLE *color_value(KWO_HEAPVAR *s, const char *tag) {
  if (KWO_VARIABLE *c = og_attr::held(*og::ref(s, tag))) {
    // The caller gets a temporary copy, while the symbol keeps the variable it holds.
    KWO_VARIABLE *r = KWO_Gettmp();
    KWO_VarCopy(c, r);
    return r;
  }
  return KWO_GettmpLong(-1);
}
KWO_VARIABLE *get_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return color_value(s, "COLOR"); }
KWO_VARIABLE *get_fill_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return color_value(s, "FILL_COLOR"); }
KWO_VARIABLE *get_alpha(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpFloat(*fld(s, "ALPHA_CHANNEL"));
}
KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "ANTIALIAS"));
}
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const KWO_LONG shape = *flags_of(s) & 0xFF;
  return shape == IG_SYMBOL_OBJECT ? KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, "DATA"), nullptr)) : KWO_GettmpLong(shape);
}
KWO_VARIABLE *get_filled(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & IG_SYMBOL_FILLED) ? 1 : 0);
}
KWO_VARIABLE *get_size(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *r = nullptr;
  // KWO_ARR_INI_NOP leaves the new vector unfilled, so the copy below has to write all three
  // elements.
  auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_NOP, &r));
  const double *size = static_cast<const double *>(KWO_ogTag(s, "SIZE"));
  std::copy(size, size + 3, d);
  return r;
}
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*fld(s, "THICK")); }
// The built-in shape's table, or null for no shape or an object.
const igSymbolShape *builtin_of(KWO_HEAPVAR *s) {
  // Both special values are sorted out before the lookup, so igSymbolGetShape sees only built-in
  // shape numbers from 1 up.
  const KWO_LONG shape = *flags_of(s) & 0xFF;
  return shape == 0 || shape == IG_SYMBOL_OBJECT ? nullptr : igSymbolGetShape(static_cast<int>(shape));
}
KWO_VARIABLE *get_connectivity(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const igSymbolShape *shape = builtin_of(s);
  // With no built-in shape the result is a scalar 0 and not an array; get_vertices does the same.
  if (!shape) return KWO_GettmpLong(0);
  KWO_VARIABLE *r = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, IG_SYMBOL_CONN, KWO_ARR_INI_NOP, &r));
  std::copy(shape->outline, shape->outline + IG_SYMBOL_CONN, d);
  return r;
}
KWO_VARIABLE *get_vertices(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const igSymbolShape *shape = builtin_of(s);
  if (!shape) return KWO_GettmpLong(0);
  KWO_VARIABLE *r = nullptr;
  // Three coordinates for each vertex, so the dimensions multiply to the 3 * IG_SYMBOL_VERTICES
  // floats copied in one run below.
  const KWO_MEMINT dims[2] = {3, IG_SYMBOL_VERTICES};
  auto *d = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &r));
  std::copy(&shape->vertices[0][0], &shape->vertices[0][0] + 3 * IG_SYMBOL_VERTICES, d);
  return r;
}

constexpr unsigned short kInOut = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
// One table serves INIT, SETPROPERTY and GETPROPERTY. CONNECTIVITY and VERTICES have no setter, as
// they are worked out from the current shape and not stored. The row with a null name ends the
// table.
const KWO_OG_PROP g_props[] = {
    {"DATA", kInOut, set_data, get_data},
    {"ANTIALIAS", kInOut, set_antialias, get_antialias},
    {"COLOR", kInOut, set_color, get_color},
    {"FILL_COLOR", kInOut, set_fill_color, get_fill_color},
    {"FILLED", kInOut, set_filled, get_filled},
    {"SIZE", kInOut, set_size, get_size},
    {"THICK", kInOut, set_thick, get_thick},
    {"NAME", kInOut, og_sym::set_name, og_sym::get_name},
    {"UVALUE", kInOut, og_attr::set_uvalue, og_attr::get_uvalue},
    {"ALPHA_CHANNEL", kInOut, set_alpha, get_alpha},
    {"CONNECTIVITY", KWO_OG_GET, nullptr, get_connectivity},
    {"VERTICES", KWO_OG_GET, nullptr, get_vertices},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"ALPHA_CHANNEL", "ANTIALIAS", "COLOR", "DATA", "NAME", "SIZE", "THICK", nullptr};

// Settles a restored symbol before its fields are used, which is why SETPROPERTY, GETPROPERTY and
// CLEANUP fetch the symbol through here. INIT writes the fields itself and uses KWO_ogSelf
// directly.
KWO_HEAPVAR *self_of(KWO_VARIABLE *v) { return og_sym::settle(KWO_ogSelf(v)); }

// Works in a fixed order: arguments are parsed, defaults stored, the plain argument taken, then
// the keywords applied. A DATA keyword therefore overrides a shape given as the plain argument,
// and no default can overwrite a keyword.
KWO_VARIABLE *sym_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  *og::i16(s, "KWOGRSYMBOLVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::ref(s, "DATA") = 0;
  *flags_of(s) = IG_SYMBOL_CHANGED | 1;
  double *size = static_cast<double *>(KWO_ogTag(s, "SIZE"));
  std::fill(size, size + 3, 1.0);
  *og::ref(s, "COLOR") = 0;
  *og::ref(s, "FILL_COLOR") = 0;
  *og::lng(s, "ANTIALIAS") = 0;
  *fld(s, "THICK") = 1.0f;
  *fld(s, "ALPHA_CHANNEL") = 1.0f;
  *og::ref(s, "UVALUE") = 0;
  if (n >= 2 && plain[1] && plain[1]->type != TYP_UNDEFINED) {
    KWO_VARIABLE *d = plain[1];
    if (d->type == TYP_OBJREF) {
      // MSG_RET lets control return after the message, so INIT can answer 0 for failure. The
      // keywords are then not applied.
      if (!object_accepted(d, "1", MSG_RET)) return KWO_GettmpLong(0);
      take_object(s, d->value.hvid);
    } else {
      // Out-of-range numbers move to the nearest limit without a message: -5 becomes 0, and
      // anything too large becomes the last built-in shape.
      set_shape(s, std::clamp<KWO_LONG>(shape_of(d), 0, IG_SYMBOL_SHAPES - 1));
    }
  }
  KWO_ogApply(&call, s, g_props);
  return KWO_GettmpLong(1);
}

void sym_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_sym::set_property(g_table, g_props, self_of(argv[0]), argc, argv, argk);
}

void sym_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_sym::get_property(g_table, g_props, g_all_tags, self_of(argv[0]), argc, argv, argk);
}

void sym_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_igSrcDestDestroyAll(s->id, MSG_LONGJMP, nullptr);
  og_attr::drop(og::ref(s, "COLOR"));
  og_attr::drop(og::ref(s, "FILL_COLOR"));
  og_attr::drop(og::ref(s, "UVALUE"));
  KWO_ogStoreText(og::str(s, "NAME"), "");
  // The symbol took a reference to the graphic it draws; it is given back
  // here so that the graphic is not kept alive by a dead symbol.
  KWO_ogSetRef(og::ref(s, "DATA"), 0);
  // Clears the shape byte along with DATA, so that it no longer says IG_SYMBOL_OBJECT when no
  // object is held.
  set_shape(s, 0);
}

// The argument counts include the symbol itself in argv[0], so INIT accepts one optional plain
// argument and the procedures none.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(sym_init), "KWOGRSYMBOL::INIT", 1, 2, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(sym_setproperty), "KWOGRSYMBOL::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(sym_getproperty), "KWOGRSYMBOL::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(sym_cleanup), "KWOGRSYMBOL::CLEANUP", 1, 1, 0, nullptr},
};

}  // namespace

namespace og_sym {

// Acts only on symbols flagged as restored, and hands null straight back. A stored version below
// 610, such as 600, gets an alpha of 1.0, the same value INIT sets; from 610 on the restored alpha
// is kept.
KWO_HEAPVAR *settle(KWO_HEAPVAR *s) {
  if (s && (s->flags & KWO_HV_RESTORED)) {
    if (*og::i16(s, "KWOGRSYMBOLVERSION") < 610) *fld(s, "ALPHA_CHANNEL") = 1.0f;
    og_attr::settle(s, {"COLOR", "FILL_COLOR", "UVALUE"});
  }
  return s;
}

}  // namespace og_sym

// Answers the id of a new heap variable made from one symbol or an array of them, or 0 for a
// scalar null object. Any other type or class raises an error and does not return.
extern "C" KWO_HVID igMakeSymbolArrayPtr(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "SYMBOL", "KWOgrSymbol");
  // A scalar is read as a list of one by pointing at its own id, so the loop below serves both
  // forms.
  const KWO_HVID *ids = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_HVID *>(v->value.arr->data) : &v->value.hvid;
  const KWO_MEMINT n = og_attr::count_of(v);
  if (!(v->flags & VAR_ARRAY) && ids[0] == 0) return 0;
  for (KWO_MEMINT i = 0; i < n; ++i)
    if (!KWO_ogIsA(ids[i], "KWOGRSYMBOL")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "SYMBOL", "KWOgrSymbol");
  // Reached only after every id has passed the class test, so a refused array leaves no heap
  // variable behind.
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_EXEMPT, MSG_LONGJMP);
  return hv->id;
}

void og_symbol_init() { g_table = og_sym::register_class("KWOGRSYMBOL", g_props, g_functions, g_procedures); }
