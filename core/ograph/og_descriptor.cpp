// Property descriptors, parameter descriptors and property values, and the
// accessors through which a property sheet reads them.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "og_util.h"

using og::Tmp;

namespace {

// Implements three classes and the C readers that work on them. A property descriptor keeps a
// type, flag bits, texts, an optional list and a range; a parameter descriptor adds its own flags
// and TYPES to a component; a property value stores one variable under a keyword named after
// itself. Their methods parse keywords into a call record and then run the setters or getters of a
// property list over it. Variable-sized values live in heap variables that the object owns through
// an id field, handled by delete_held, hold_copy and held. The readers at the end fetch a
// component's value by the descriptor's identifier and convert it, reporting failures through the
// caller's action and error state.
KWO_OG_TABLE *g_desc_table = nullptr;
KWO_OG_TABLE *g_param_table = nullptr;

KWO_INT *type_of(KWO_HEAPVAR *d) { return og::i16(d, "TYPE"); }
KWO_INT *flags_of(KWO_HEAPVAR *d) { return og::i16(d, "FLAGS"); }
double *range_of(KWO_HEAPVAR *d) { return static_cast<double *>(KWO_ogTag(d, "VALID_RANGE")); }
KWO_LONG64 *int_range_of(KWO_HEAPVAR *d) { return static_cast<KWO_LONG64 *>(KWO_ogTag(d, "INT_VALID_RANGE")); }

// Deletes the exempt heap variable a pointer field holds.
void delete_held(KWO_HEAPVAR *self, const char *tag) {
  // The id is taken out and the field zeroed before the deletion, so the object never points at a
  // variable being deleted and a second call finds nothing to do.
  KWO_HVID *f = og::ref(self, tag);
  KWO_HVID id = *f;
  *f = 0;
  // The lookup covers an id whose variable has already gone; only a live one is deleted.
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// Replaces the held heap variable by an exempt one holding a copy of v.
void hold_copy(KWO_HEAPVAR *self, const char *tag, KWO_VARIABLE *v) {
  // The old variable goes first, which also leaves the field at 0 if creating the new one raises.
  // The field must therefore hold 0 or an id of its own on entry, which is why the INIT methods
  // zero it or rely on a zeroed record.
  delete_held(self, tag);
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_EXEMPT, MSG_LONGJMP);
  *og::ref(self, tag) = hv->id;
}

// Gives a pointer into the stored variable, not a copy, so callers copy it before handing it out.
// A zero id, a vanished variable and an undefined value all come back as null.
KWO_VARIABLE *held(KWO_HEAPVAR *self, const char *tag) {
  KWO_HVID id = *og::ref(self, tag);
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && hv->value.type != TYP_UNDEFINED ? &hv->value : nullptr;
}

// ---- descriptor attributes

int set_flag_bit(KWO_HEAPVAR *d, int bit, KWO_VARIABLE *v) {
  // Only the named bit changes; the others share the same FLAGS word and must survive. Any nonzero
  // value sets it.
  if (og::long64_of(v)) *flags_of(d) = static_cast<KWO_INT>(*flags_of(d) | bit);
  else *flags_of(d) = static_cast<KWO_INT>(*flags_of(d) & ~bit);
  return 1;
}
int set_hide(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag_bit(d, itPropHide, v); }
int set_sensitive(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag_bit(d, itPropSensitive, v); }
int set_advanced(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag_bit(d, itPropAdvanced, v); }
int set_undefined(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag_bit(d, itPropUndefined, v); }
int set_dtext(KWO_HEAPVAR *d, const char *tag, KWO_VARIABLE *v) {
  KWO_ogStoreText(og::str(d, tag), og::text_of(v).c_str());
  return 1;
}
int set_description(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_dtext(d, "DESCRIPTION", v); }
int set_name(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_dtext(d, "NAME", v); }
int set_userdef(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_dtext(d, "USERDEF", v); }

int set_enumlist(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  // The list is copied, so later changes to the caller's array do not reach the descriptor.
  hold_copy(d, "ENUMLIST", v);
  return 1;
}

int set_valid_range(KWO_HEAPVAR *d, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Undefined counts as 0 elements, a scalar as 1 and an array as its length.
  KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : (v->type == TYP_UNDEFINED ? 0 : 1);
  double *r = range_of(d);
  KWO_LONG64 *ir = int_range_of(d);
  // Fewer than two elements cannot give a minimum and a maximum, so they remove the range. The
  // getter answers 0 for a descriptor without one, and setting that 0 again lands here and keeps
  // it that way.
  if (n < 2) {
    *flags_of(d) = static_cast<KWO_INT>(*flags_of(d) & ~itPropRange);
    for (int i = 0; i < 3; i++) r[i] = 0, ir[i] = 0;
    return 1;
  }
  // The type decides which of the two range fields is written, so TYPE has to be stored before
  // VALID_RANGE is applied.
  int type = *type_of(d) == itPropInteger ? TYP_LONG64 : TYP_DOUBLE;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
  // The conversion may hand back v itself, which belongs to the caller; only a separate result is
  // freed here.
  Tmp guard(c != v ? c : nullptr);
  // At most three elements are used, as minimum, maximum and increment. With two, such as [1.0,
  // 5.0], the increment cleared below stays 0 and the range becomes {1, 5, 0}; a fourth element is
  // ignored.
  KWO_MEMINT k = n < 3 ? n : 3;
  if (type == TYP_LONG64) {
    ir[2] = 0;
    std::memcpy(ir, c->value.arr->data, static_cast<size_t>(k) * sizeof(KWO_LONG64));
  } else {
    r[2] = 0;
    std::memcpy(r, c->value.arr->data, static_cast<size_t>(k) * sizeof(double));
  }
  *flags_of(d) = static_cast<KWO_INT>(*flags_of(d) | itPropRange);
  return 1;
}

KWO_VARIABLE *get_bit(KWO_HEAPVAR *d, int bit) { return KWO_GettmpLong((*flags_of(d) & bit) ? 1 : 0); }
KWO_VARIABLE *get_hide(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(d, itPropHide); }
KWO_VARIABLE *get_sensitive(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(d, itPropSensitive); }
KWO_VARIABLE *get_advanced(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(d, itPropAdvanced); }
KWO_VARIABLE *get_undefined(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(d, itPropUndefined); }
KWO_VARIABLE *get_dtext(KWO_HEAPVAR *d, const char *tag) { return KWO_StrToSTRING(KWO_ogText(og::str(d, tag))); }
KWO_VARIABLE *get_description(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_dtext(d, "DESCRIPTION"); }
KWO_VARIABLE *get_name(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_dtext(d, "NAME"); }
KWO_VARIABLE *get_userdef(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return get_dtext(d, "USERDEF"); }
KWO_VARIABLE *get_identifier(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_dtext(d, "PROPERTY_IDENTIFIER");
}
KWO_VARIABLE *get_type(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpInt(*type_of(d)); }
KWO_VARIABLE *get_enumlist(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *v = held(d, "ENUMLIST");
  // A descriptor without a list answers an empty string rather than leaving the caller's variable
  // untouched, unlike get_types below.
  if (!v) return KWO_StrToSTRING("");
  KWO_VARIABLE *t = KWO_Gettmp();
  KWO_VarCopy(v, t);
  return t;
}

// The integer range is filled from the double one on first use.
void fill_int_range(KWO_HEAPVAR *d) {
  KWO_LONG64 *ir = int_range_of(d);
  // Two zero ends count as not filled yet. Doubles {0.5, 9.7, 0.25} give {0, 9, 0} by truncation
  // towards zero, and the 9 keeps the next call from filling again. Elements that are infinite or
  // not a number become 0, since they have no integer form.
  if (ir[0] == 0 && ir[1] == 0 && (*flags_of(d) & itPropRange)) {
    const double *r = range_of(d);
    for (int i = 0; i < 3; i++) ir[i] = std::isfinite(r[i]) ? static_cast<KWO_LONG64>(std::trunc(r[i])) : 0;
  }
}

KWO_VARIABLE *get_valid_range(KWO_HEAPVAR *d, KWO_VARIABLE *, KWO_OG_CALL *) {
  // No range is answered as the scalar 0; a range is a three-element vector, 64-bit integers for
  // the integer type and doubles for the rest.
  if (!(*flags_of(d) & itPropRange)) return KWO_GettmpLong(0);
  fill_int_range(d);
  KWO_VARIABLE *r = nullptr;
  if (*type_of(d) == itPropInteger) {
    std::memcpy(KWO_MakeTempVector(TYP_LONG64, 3, KWO_ARR_INI_ZERO, &r), int_range_of(d), 3 * sizeof(KWO_LONG64));
  } else {
    std::memcpy(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_ZERO, &r), range_of(d), 3 * sizeof(double));
  }
  return r;
}

// Application order of the descriptor's SETPROPERTY step.
const KWO_OG_PROP g_attr_props[] = {
    {"DESCRIPTION", 7, set_description, get_description},
    {"HIDE", 7, set_hide, get_hide},
    {"NAME", 7, set_name, get_name},
    {"SENSITIVE", 7, set_sensitive, get_sensitive},
    {"ADVANCED_ONLY", 7, set_advanced, get_advanced},
    {"UNDEFINED", 7, set_undefined, get_undefined},
    {"ENUMLIST", 7, set_enumlist, get_enumlist},
    {"USERDEF", 7, set_userdef, get_userdef},
    {"VALID_RANGE", 7, set_valid_range, get_valid_range},
    {"PROPERTY_IDENTIFIER", KWO_OG_GET, nullptr, get_identifier},
    {"TYPE", KWO_OG_GET, nullptr, get_type},
    {nullptr, 0, nullptr, nullptr}};

// Pairs a keyword of INIT with the type code it selects.
struct TypeSwitch {
  const char *keyword;
  int type;
};
// Each keyword here needs its twin in g_switch_props, because that list is what puts it into the
// keyword table desc_init parses with. ENUMLIST and USERDEF are absent since they carry data and
// are handled as attributes.
const TypeSwitch g_switches[] = {{"BOOLEAN", itPropBoolean},     {"COLOR", itPropColor},     {"FILLPATTERN", itPropFillpattern},
                                 {"FLOAT", itPropFloat},         {"INTEGER", itPropInteger}, {"LINESTYLE", itPropLinestyle},
                                 {"STRING", itPropString},       {"SYMBOL", itPropSymbol},   {"THICKNESS", itPropThickness}};
// Accepted by INIT alone, with no setter or getter, so the type of a finished descriptor cannot be
// changed through SETPROPERTY.
const KWO_OG_PROP g_switch_props[] = {
    {"BOOLEAN", KWO_OG_INIT, nullptr, nullptr}, {"COLOR", KWO_OG_INIT, nullptr, nullptr},
    {"FILLPATTERN", KWO_OG_INIT, nullptr, nullptr}, {"FLOAT", KWO_OG_INIT, nullptr, nullptr},
    {"INTEGER", KWO_OG_INIT, nullptr, nullptr}, {"LINESTYLE", KWO_OG_INIT, nullptr, nullptr},
    {"STRING", KWO_OG_INIT, nullptr, nullptr}, {"SYMBOL", KWO_OG_INIT, nullptr, nullptr},
    {"THICKNESS", KWO_OG_INIT, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};

// Builds a descriptor from an identifier and a type. The type comes from the second argument if
// there is one, otherwise from the switch keywords, otherwise from the presence of ENUMLIST and
// then USERDEF; with none of these the call is refused. The remaining keywords are applied last,
// on top of the defaults.
KWO_VARIABLE *desc_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_desc_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // The count includes the object itself, so 2 means that the identifier was given and 3 that a
  // type code follows it.
  if (n < 2) KWO_Message(KWO_M_IT_PROPTYPEMISS, MSG_LONGJMP);
  std::string ident = og::text_arg(plain[1], false);
  // NAME starts as the identifier in the caller's spelling and is replaced if the NAME keyword is
  // given. PROPERTY_IDENTIFIER below holds the upper-case form, so "myColor" is shown as myColor
  // and looked up as MYCOLOR.
  KWO_ogStoreText(og::str(self, "NAME"), ident.c_str());
  if (!KWO_IdentIsValid(ident.c_str())) KWO_Message(KWO_M_ILLIDENT, MSG_LONGJMP, ident.c_str());
  KWO_ogStoreText(og::str(self, "PROPERTY_IDENTIFIER"), og::upper(ident).c_str());
  *og::i16(self, "KWOITPROPERTYDESCRIPTORVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  KWO_LONG64 type = -1;
  if (n > 2) {
    type = og::long64_of(plain[2]);
  } else {
    // Codes of several switches are combined with OR. The separate any flag tells a chosen code of
    // 0 from no switch at all, which sw alone could not.
    int sw = 0;
    bool any = false;
    for (const TypeSwitch &s : g_switches)
      if (KWO_ogKwSet(&call, s.keyword)) sw |= s.type, any = true;
    if (any) type = sw;
    else if (KWO_ogKw(&call, "ENUMLIST")) type = itPropEnumlist;
    else if (KWO_ogKw(&call, "USERDEF")) type = itPropUserdef;
    else KWO_Message(KWO_M_IT_PROPTYPEMISS, MSG_LONGJMP);
  }
  // Checked while still 64 bits wide, before the cast to KWO_INT could turn a large number into a
  // valid code. Codes 0 to 10 pass; 11 and -1 are refused.
  if (type < 0 || type > 10) KWO_Message(KWO_M_IT_PROPBADTYPE, MSG_LONGJMP, static_cast<int>(type));
  // Holds for a type given as a number too: an enumerated descriptor cannot start without its
  // list.
  if (type == itPropEnumlist && !KWO_ogKw(&call, "ENUMLIST"))
    KWO_Message(KWO_M_IT_PROPREQATTR, MSG_LONGJMP, "ENUMLIST", "ENUMLIST");
  *type_of(self) = static_cast<KWO_INT>(type);
  *flags_of(self) = itPropSensitive;
  *og::ref(self, "ENUMLIST") = 0;
  try {
    // Type, flags and the zeroed list field have to be in place by now: set_valid_range reads the
    // type, the flag setters change single bits of FLAGS, and hold_copy deletes whatever id the
    // list field holds.
    KWO_ogApply(&call, self, g_attr_props);
    KWO_ogRaise(&call, MSG_LONGJMP);
  } catch (...) {
    // A list already copied would otherwise outlive the failed start. The field is 0 afterwards,
    // so a later cleanup has nothing left to delete.
    delete_held(self, "ENUMLIST");
    throw;
  }
  return KWO_GettmpLong(1);
}

void desc_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_desc_table, argc, argv, argk, KWO_OG_SET, plain);
  // Setters run in the order of g_attr_props, not in the order in which the caller wrote the
  // keywords.
  KWO_ogApply(&call, self, g_attr_props);
  KWO_ogRaise(&call, MSG_LONGJMP);
}

void desc_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_desc_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, self, g_attr_props);
}

void desc_cleanup(int, KWO_VARIABLE *argv[], char *) { delete_held(KWO_ogSelf(argv[0]), "ENUMLIST"); }
// Answers the null object whatever is asked, as a descriptor has no descriptors of its own.
KWO_VARIABLE *desc_query(int, KWO_VARIABLE *[], char *) { return KWO_GettmpObjRef(0); }
// Serves both registration methods of the class and raises on every call.
void desc_noregister(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_IT_NOPROPDESC, MSG_LONGJMP, "KWOitPropertyDescriptor");
}

// ---- parameter descriptor

struct ParamBit {
  const char *keyword;
  KWO_LONG bit;
};
const ParamBit g_param_bits[] = {{"BY_VALUE", 0x10}, {"INPUT", 0x1}, {"OPTARGET", 0x8}, {"OPTIONAL", 0x2}, {"OUTPUT", 0x4}};

// Changes one bit of PARAMFLAGS and leaves the rest. From the starting value 0x1, OUTPUT=1 gives
// 0x5, and INPUT=0 after that gives 0x4.
int param_bit(KWO_HEAPVAR *self, KWO_LONG bit, KWO_VARIABLE *v) {
  KWO_LONG *f = og::lng(self, "PARAMFLAGS");
  if (og::long64_of(v)) *f |= bit;
  else *f &= ~bit;
  return 1;
}
int set_by_value(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return param_bit(s, 0x10, v); }
int set_input(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return param_bit(s, 0x1, v); }
int set_optarget(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return param_bit(s, 0x8, v); }
int set_optional(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return param_bit(s, 0x2, v); }
int set_output(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return param_bit(s, 0x4, v); }

int set_types(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // Bad values are recorded in call and answered with 0 instead of raised on the spot, which lets
  // param_init release what it has built before it raises. The stored copy is replaced only after
  // all three checks, so a refusal keeps the old TYPES.
  if (v->type != TYP_STRING) {
    KWO_ogRefuse(call, KWO_M_REQSTR, KWO_VarName(v));
    return 0;
  }
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_dim > 1) {
    KWO_ogRefuse(call, KWO_M_GR2_IMAGEARRDIM, "1");
    return 0;
  }
  // The limit is 2^31 elements: 2147483647 strings still pass, one more is refused.
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts >= (KWO_MEMINT{1} << 31)) {
    KWO_ogRefuse(call, KWO_M_NOMEMINT64, "KWO_STRINGS");
    return 0;
  }
  hold_copy(self, "TYPES", v);
  return 1;
}

KWO_VARIABLE *param_get_bit(KWO_HEAPVAR *s, KWO_LONG bit) {
  return KWO_GettmpLong((*og::lng(s, "PARAMFLAGS") & bit) ? 1 : 0);
}
KWO_VARIABLE *get_by_value(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return param_get_bit(s, 0x10); }
KWO_VARIABLE *get_input(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return param_get_bit(s, 0x1); }
KWO_VARIABLE *get_optarget(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return param_get_bit(s, 0x8); }
KWO_VARIABLE *get_optional(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return param_get_bit(s, 0x2); }
KWO_VARIABLE *get_output(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return param_get_bit(s, 0x4); }
KWO_VARIABLE *get_types(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *v = held(s, "TYPES");
  if (!v || !out) return nullptr;  // left untouched when there is none
  // The getter hands out a temporary copy, so the caller cannot alter the stored list through it.
  KWO_VARIABLE *t = KWO_Gettmp();
  KWO_VarCopy(v, t);
  return t;
}

const KWO_OG_PROP g_param_props[] = {
    {"BY_VALUE", 7, set_by_value, get_by_value}, {"INPUT", 7, set_input, get_input},
    {"OPTARGET", 7, set_optarget, get_optarget}, {"OPTIONAL", 7, set_optional, get_optional},
    {"OUTPUT", 7, set_output, get_output},       {"TYPES", 7, set_types, get_types},
    {nullptr, 0, nullptr, nullptr}};

// Starts the component part and the parameter part from one parsed call, then lays an optional
// structure of properties over the result. A new descriptor is an input parameter unless the
// keywords or the structure say otherwise.
KWO_VARIABLE *param_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_param_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *st = n > 1 ? plain[1] : nullptr;
  // Refused before any field is written, so a wrong second argument leaves nothing to release.
  if (st && st->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(st, MSG_LONGJMP);
  *og::i16(self, "KWOITPARAMETERDESCRIPTORVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::lng(self, "PARAMFLAGS") = 0x1;
  // Never the standard descriptors: as if REGISTER_PROPERTIES = 0 were given.
  self->flags |= og::kStdPropsMark;
  *og::i16(self, "KWOITCOMPONENTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  // Run with messages suppressed so that control returns here on failure; the error is looked up
  // in call and raised after the cleanup below.
  KWO_itComponentSetProperty(self, &call, MSG_SUPPRESS, nullptr);
  if (!call.error) KWO_ogApply(&call, self, g_param_props);
  if (call.error) {
    // Both parts are released before raising. KWO_ogRaise has to come last, because nothing after
    // it would run.
    delete_held(self, "TYPES");
    KWO_itComponentCleanup(self);
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  if (st) {
    // The structure's tags that name SETPROPERTY keywords, as an _EXTRA.
    KWO_OG_CALL extra{};
    // The structure is parsed into a record of its own with its own guard, since call still holds
    // the keywords of the outer call.
    KWO_OG_CallGuard extra_guard{&extra};
    KWO_VARIABLE *args[2] = {argv[0], st};
    // A named string rather than a temporary, because its data is passed on as a writable pointer
    // and has to stay alive through the parsing.
    std::string argk2 = og::argk_of({"", "0"});
    KWO_VARIABLE *plain2[1] = {nullptr};
    KWO_ogKwProcess(&extra, g_param_table, 2, args, argk2.data(), KWO_OG_SET, plain2);
    // Applied after the keywords, so the structure wins where both name a property: INPUT=0
    // together with a structure whose INPUT is 1 ends with the bit set.
    KWO_ogApply(&extra, self, g_param_props);
    KWO_itComponentSetProperty(self, &extra, MSG_LONGJMP, nullptr);
  }
  return KWO_GettmpLong(1);
}

void param_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_param_table, argc, argv, argk, KWO_OG_SET, plain);
  KWO_ogApply(&call, self, g_param_props);
  // The same call record serves both halves, because g_param_table joins the parameter's own
  // properties with those of the component. Each half picks out what its own list knows.
  KWO_itComponentSetProperty(self, &call, MSG_LONGJMP, nullptr);
}

void param_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_param_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, self, g_param_props);
  KWO_itComponentGetProperty(self, &call, MSG_LONGJMP, nullptr);
}

void param_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // TYPES belongs to this class and is unknown to the component's cleanup, so it is deleted here
  // first.
  delete_held(self, "TYPES");
  KWO_itComponentCleanup(self);
}

void param_noregister(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_IT_NOPROPDESC, MSG_LONGJMP, "KWOitParameterDescriptor");
}

// ---- property value

KWO_VARIABLE *pv_init(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *name = argv[1];
  // The name must be a non-empty scalar string, since it becomes the one keyword that this
  // object's GETPROPERTY and SETPROPERTY accept.
  if (name->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(name, MSG_LONGJMP);
  if (name->type != TYP_STRING || name->value.str.slen == 0) KWO_MessageVE_REQSTR(name, MSG_LONGJMP);
  // Stored in upper case, the form in which all keyword tables here spell their names.
  KWO_ogStoreText(og::str(self, "_NAME"), og::upper(KWO_ogText(&name->value.str)).c_str());
  *og::ref(self, "_PVALUE") = 0;
  *og::i16(self, "KWOITPROPVALUEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  return KWO_GettmpLong(1);
}

// The one keyword of a property value is its own name.
struct PvRec {
  // Watched by the KWO_KWFreeGuard of the calling method, which therefore has to exist before
  // pv_keyword runs.
  int free_required;
  // Nonzero when the call carried the keyword; var is read only then.
  int given;
  KWO_VARIABLE *var;
};

// Processes the call's keywords into rec (released by the caller's guard).
KWO_VARIABLE *pv_keyword(int argc, KWO_VARIABLE *argv[], char *argk, KWO_HEAPVAR *self, bool output, PvRec *rec) {
  // A local copy that has to outlive the processing call, because the table entry below only
  // borrows its characters.
  std::string name = KWO_ogText(og::str(self, "_NAME"));
  // The table is built for each call since its keyword differs between objects: a value named
  // WIDTH accepts WIDTH and nothing else. Reading marks the keyword as output, so that the
  // caller's variable can be written.
  KWO_KWDEF table[2] = {{name.c_str(), 0, 1, static_cast<unsigned short>(output ? KWO_KWF_OUTPUT : KWO_KWF_INPUT_VAR),
                         KWO_KW_GIVEN2(PvRec, given), KWO_KW_OFFSETOF2(PvRec, var)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, rec);
  return rec->given ? rec->var : nullptr;
}

void pv_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  PvRec rec{};
  KWO_KWFreeGuard guard{&rec.free_required};
  KWO_VARIABLE *out = pv_keyword(argc, argv, argk, self, true, &rec);
  KWO_VARIABLE *v = held(self, "_PVALUE");
  // With nothing stored, the caller's variable is left as it was.
  if (out && v) KWO_VarCopy(v, out);
}

void pv_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  PvRec rec{};
  KWO_KWFreeGuard guard{&rec.free_required};
  KWO_VARIABLE *in = pv_keyword(argc, argv, argk, self, false, &rec);
  // A call without the keyword is no error and changes nothing.
  if (!in) return;
  KWO_HVID id = *og::ref(self, "_PVALUE");
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  // An existing variable is overwritten in place and keeps its id; a new one is made only the
  // first time or when the old one has vanished.
  if (hv) KWO_VarCopy(in, &hv->value);
  else hold_copy(self, "_PVALUE", in);
}

void pv_cleanup(int, KWO_VARIABLE *argv[], char *) { delete_held(KWO_ogSelf(argv[0]), "_PVALUE"); }

// The two numbers are the least and most arguments, counting the object itself: 2 and 3 for the
// property descriptor's INIT mean an identifier and an optional type.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(desc_init), "KWOITPROPERTYDESCRIPTOR::INIT", 2, 3, OG_KW, nullptr},
    {OG_FN(desc_query), "KWOITPROPERTYDESCRIPTOR::QUERYPROPERTYDESCRIPTOR", 1, 2, 0, nullptr},
    {OG_FN(param_init), "KWOITPARAMETERDESCRIPTOR::INIT", 1, 2, OG_KW, nullptr},
    {OG_FN(pv_init), "KWOITPROPERTYVALUE::INIT", 2, 2, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(desc_setproperty), "KWOITPROPERTYDESCRIPTOR::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(desc_getproperty), "KWOITPROPERTYDESCRIPTOR::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(desc_cleanup), "KWOITPROPERTYDESCRIPTOR::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(desc_noregister), "KWOITPROPERTYDESCRIPTOR::REGISTERPROPERTY", 3, 3, OG_KW, nullptr},
    {OG_FN(desc_noregister), "KWOITPROPERTYDESCRIPTOR::REGISTERPROPERTYDESCRIPTOR", 2, 2, 0, nullptr},
    {OG_FN(param_setproperty), "KWOITPARAMETERDESCRIPTOR::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(param_getproperty), "KWOITPARAMETERDESCRIPTOR::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(param_cleanup), "KWOITPARAMETERDESCRIPTOR::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(param_noregister), "KWOITPARAMETERDESCRIPTOR::REGISTERPROPERTYDESCRIPTOR", 2, 2, 0, nullptr},
    {OG_FN(pv_getproperty), "KWOITPROPERTYVALUE::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pv_setproperty), "KWOITPROPERTYVALUE::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pv_cleanup), "KWOITPROPERTYVALUE::CLEANUP", 1, 1, 0, nullptr},
};

// A descriptor's heap record, or null when the id names none.
KWO_HEAPVAR *descriptor(KWO_HVID id) {
  // The class test comes first, so the field accessors are used only on records that have those
  // fields.
  return KWO_ogIsA(id, "KWOITPROPERTYDESCRIPTOR") ? KWO_ogObject(id) : nullptr;
}

int text_field(KWO_HVID id, const char *tag, char *buf, int size) {
  KWO_HEAPVAR *d = descriptor(id);
  // -1 cannot be mistaken for a result of KWO_itTextOut, which is 0 or positive.
  if (!d) return -1;
  return KWO_itTextOut(KWO_ogText(og::str(d, tag)), buf, size);
}

}  // namespace

extern "C" {

// Lends out the static list; it ends with a null name and must not be freed.
const KWO_OG_PROP *KWO_itPropDescAttrProps(void) { return g_attr_props; }

// Copies text and returns 0 if it fitted, otherwise the buffer size needed with the terminator.
// For "ABC", a null buffer returns 4, a size of 4 copies everything and returns 0, and a size of 3
// stores "AB" and returns 4. Callers can thus ask for the size first and fetch the text in a
// second call.
int KWO_itTextOut(const char *text, char *buf, int size) {
  int len = static_cast<int>(std::strlen(text));
  // This test precedes the one for empty text, so an empty string asked for without a buffer
  // returns 1, room for its terminator.
  if (!buf || size <= 0) return len + 1;
  if (len == 0) {
    buf[0] = 0;
    return 0;
  }
  // Strictly less, because the terminator needs one byte beyond the text.
  if (len < size) {
    std::memcpy(buf, text, static_cast<size_t>(len) + 1);
    return 0;
  }
  std::memcpy(buf, text, static_cast<size_t>(size) - 1);
  buf[size - 1] = 0;
  return len + 1;
}

int KWO_itPropDescGetType(KWO_HVID id) {
  KWO_HEAPVAR *d = descriptor(id);
  return d ? *type_of(d) : -1;
}
// -1 stands for no such descriptor and has every bit set, so a caller must compare with it before
// testing single flags.
int KWO_itPropDescGetFlags(KWO_HVID id) {
  KWO_HEAPVAR *d = descriptor(id);
  return d ? *flags_of(d) : -1;
}
int KWO_itPropDescGetName(KWO_HVID id, char *buf, int size) { return text_field(id, "NAME", buf, size); }
int KWO_itPropDescGetDescription(KWO_HVID id, char *buf, int size) { return text_field(id, "DESCRIPTION", buf, size); }
int KWO_itPropDescGetIdentifier(KWO_HVID id, char *buf, int size) {
  return text_field(id, "PROPERTY_IDENTIFIER", buf, size);
}
int KWO_itPropDescGetEnumCount(KWO_HVID id) {
  KWO_HEAPVAR *d = descriptor(id);
  if (!d) return -1;
  KWO_VARIABLE *v = held(d, "ENUMLIST");
  // A list may be attached to a descriptor of another type; only the enumerated type counts its
  // items.
  if (*type_of(d) != itPropEnumlist || !v || v->type != TYP_STRING) return 0;
  return (v->flags & VAR_ARRAY) ? static_cast<int>(v->value.arr->n_elts) : 1;
}
// Negative results tell the failures apart: -1 no descriptor, -2 not an enumerated type, -3 index
// outside 0 to count - 1. Otherwise the result is that of KWO_itTextOut.
int KWO_itPropDescGetEnumItem(KWO_HVID id, int index, char *buf, int size) {
  KWO_HEAPVAR *d = descriptor(id);
  if (!d) return -1;
  if (*type_of(d) != itPropEnumlist) return -2;
  int n = KWO_itPropDescGetEnumCount(id);
  // Also what keeps v from being null below: without a list the count is 0, so every index is
  // turned away.
  if (index < 0 || index >= n) return -3;
  KWO_VARIABLE *v = held(d, "ENUMLIST");
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(v->value.arr->data) + index
                                               : &v->value.str;
  return KWO_itTextOut(KWO_ogText(s), buf, size);
}

// Wraps a raw C value in a temporary. The type code alone decides how value is read, so it must
// point to a terminated string, a 32-bit or 64-bit integer, a double or three colour bytes to
// match. Null and unknown types give null.
KWO_VARIABLE *KWO_itPropValueToVar(int type, const void *value) {
  if (!value) return nullptr;
  switch (type) {
    case itPropUserdef:
    case itPropString: return KWO_StrToSTRING(static_cast<const char *>(value));
    case itPropBoolean:
    case itPropLinestyle:
    case itPropSymbol:
    case itPropThickness:
    case itPropEnumlist:
    case itPropFillpattern: return KWO_GettmpLong(*static_cast<const int32_t *>(value));
    case itPropInteger: return KWO_GettmpLong64(*static_cast<const int64_t *>(value));
    case itPropFloat: return KWO_GettmpDouble(*static_cast<const double *>(value));
    case itPropColor: {
      KWO_VARIABLE *r = nullptr;
      std::memcpy(KWO_MakeTempVector(TYP_BYTE, 3, KWO_ARR_INI_ZERO, &r), value, 3);
      return r;
    }
    default: return nullptr;
  }
}

}  // extern "C"

// The restored descriptor classes re-exempt the heap variable they hold.
void og_descriptor_restore(KWO_HEAPVAR *hv) {
  // Each class keeps its variable under a different tag; objects of other classes keep a null tag
  // and are left alone.
  const char *tag = nullptr;
  if (KWO_ogIsA(hv->id, "KWOITPROPERTYDESCRIPTOR")) tag = "ENUMLIST";
  else if (KWO_ogIsA(hv->id, "KWOITPARAMETERDESCRIPTOR")) tag = "TYPES";
  else if (KWO_ogIsA(hv->id, "KWOITPROPERTYVALUE")) tag = "_PVALUE";
  if (!tag) return;
  KWO_HVID id = *og::ref(hv, tag);
  // Puts back the mark that hold_copy gave the variable when it was made. An empty field or a
  // vanished variable is passed over.
  if (KWO_HEAPVAR *p = id ? KWO_HeapVarHashFind(id) : nullptr) p->flags |= KWO_HV_EXEMPT;
}

void og_descriptor_init() {
  const KWO_OG_PROP *lists[] = {g_switch_props, g_attr_props};
  g_desc_table = KWO_ogTableMake("KWOITPROPERTYDESCRIPTOR", lists, 2);
  og::register_table("KWOITPROPERTYDESCRIPTOR", g_desc_table);
  // Joining the component's properties into this table is what lets one parse serve both
  // KWO_ogApply and KWO_itComponentSetProperty.
  const KWO_OG_PROP *plists[] = {g_param_props, KWO_itComponentProps()};
  g_param_table = KWO_ogTableMake("KWOITPARAMETERDESCRIPTOR", plists, 2);
  og::register_table("KWOITPARAMETERDESCRIPTOR", g_param_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}

// ---- value readers and the range and USERDEF readers

namespace {

void report(int code, int action, KWO_MSG_ERRSTATE *es, const char *a = "", const char *b = "") {
  // Stands in when the caller passes no error state; its content is dropped on return.
  KWO_MSG_ERRSTATE local{};
  KWO_MessageSyscode2(code, 0, 0, action, es ? es : &local, a, b);
}

std::string identifier_of(KWO_HEAPVAR *d) {
  std::string s = KWO_ogText(og::str(d, "PROPERTY_IDENTIFIER"));
  // Caps the text at 1000 characters for both the lookup and the messages.
  if (s.size() > 1000) s.resize(1000);
  return s;
}

// The property's value converted to type, at most max_n elements; null after a message.
KWO_VARIABLE *read_value(KWO_HVID comp, KWO_HVID desc, int type, KWO_MEMINT max_n, const char *type_name, int action,
                         KWO_MSG_ERRSTATE *es) {
  KWO_HEAPVAR *d = descriptor(desc);
  if (!d) {
    report(KWO_M_WIDGET_PSNOID, action, es);
    return nullptr;
  }
  std::string id = identifier_of(d);
  KWO_VARIABLE *v = nullptr;
  // The value is found by the descriptor's identifier, so component and descriptor have to agree
  // on that name.
  if (!KWO_itComponentGetPropByIdent(comp, id.c_str(), &v)) {
    report(KWO_M_WIDGET_PSNOVALUE, action, es, id.c_str());
    return nullptr;
  }
  Tmp guard(v);
  KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  // Files, structures, values with too many elements and types that cannot convert are refused
  // before the conversion is tried, so the caller gets this message with the identifier in it.
  if ((v->flags & (VAR_FILE | VAR_STRUCT)) || n > max_n || !KWO_TypeCanConvert(v->type, type)) {
    report(KWO_M_WIDGET_PSCONVERT, action, es, type_name, id.c_str());
    return nullptr;
  }
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
  // When no conversion was needed, c is the guarded value itself and the guard must let go, or the
  // caller would receive a freed variable. In the other case the guard frees the source and c is
  // passed on. Either way the caller owns the result.
  if (c == v) return guard.release();
  return c;
}

template <typename T> T first_of(KWO_VARIABLE *v) {
  T x;
  // Takes the first array element or the scalar itself. T must match the type that read_value
  // converted to, since the bytes are copied as they are.
  std::memcpy(&x, (v->flags & VAR_ARRAY) ? static_cast<const void *>(v->value.arr->data) : &v->value, sizeof x);
  return x;
}

int read_long(KWO_HVID comp, KWO_HVID desc, int *out, const char *type_name, int action, KWO_MSG_ERRSTATE *es) {
  // Tmp takes over the result, so it is freed on each return. On failure 0 is returned, the
  // message has already been issued and *out is unchanged; a null out merely tests whether the
  // value is readable.
  Tmp v(read_value(comp, desc, TYP_LONG, 1, type_name, action, es));
  if (!v.v) return 0;
  if (out) *out = first_of<KWO_LONG>(v.v);
  return 1;
}

}  // namespace

extern "C" {

int KWO_itPropGetBoolean(KWO_HVID c, KWO_HVID d, int *out, int action, KWO_MSG_ERRSTATE *es) {
  return read_long(c, d, out, "Boolean", action, es);
}
int KWO_itPropGetSymbol(KWO_HVID c, KWO_HVID d, int *out, int action, KWO_MSG_ERRSTATE *es) {
  return read_long(c, d, out, "Symbol", action, es);
}
int KWO_itPropGetThickness(KWO_HVID c, KWO_HVID d, int *out, int action, KWO_MSG_ERRSTATE *es) {
  return read_long(c, d, out, "Thickness", action, es);
}
int KWO_itPropGetEnumlist(KWO_HVID c, KWO_HVID d, int *out, int action, KWO_MSG_ERRSTATE *es) {
  return read_long(c, d, out, "Enumlist", action, es);
}
int KWO_itPropGetFillpattern(KWO_HVID c, KWO_HVID d, int *out, int action, KWO_MSG_ERRSTATE *es) {
  return read_long(c, d, out, "Fillpattern", action, es);
}

int KWO_itPropGetInteger(KWO_HVID c, KWO_HVID d, int64_t *out, const char *type_name, int action,
                         KWO_MSG_ERRSTATE *es) {
  Tmp v(read_value(c, d, TYP_LONG64, 1, type_name ? type_name : "", action, es));
  if (!v.v) return 0;
  if (out) *out = first_of<KWO_LONG64>(v.v);
  return 1;
}

int KWO_itPropGetFloat(KWO_HVID c, KWO_HVID d, double *out, int action, KWO_MSG_ERRSTATE *es) {
  Tmp v(read_value(c, d, TYP_DOUBLE, 1, "Float", action, es));
  if (!v.v) return 0;
  if (out) *out = first_of<double>(v.v);
  return 1;
}

int KWO_itPropGetColor(KWO_HVID c, KWO_HVID d, unsigned char rgb[3], int action, KWO_MSG_ERRSTATE *es) {
  Tmp v(read_value(c, d, TYP_BYTE, 4, "Color", action, es));
  if (!v.v) return 0;
  KWO_MEMINT n = (v.v->flags & VAR_ARRAY) ? v.v->value.arr->n_elts : 1;
  if (rgb) {
    // Fewer than three bytes make no colour and give white. Of four, only the first three are
    // used: {10, 20, 30, 40} yields 10, 20, 30. With three or more the value is surely an array,
    // so its data can be read.
    if (n < 3) rgb[0] = rgb[1] = rgb[2] = 255;
    else std::memcpy(rgb, v.v->value.arr->data, 3);
  }
  return 1;
}

int KWO_itPropGetLinestyle(KWO_HVID c, KWO_HVID d, int *out, int action, KWO_MSG_ERRSTATE *es) {
  Tmp v(read_value(c, d, TYP_LONG, 2, "Linestyle", action, es));
  if (!v.v) return 0;
  KWO_MEMINT n = (v.v->flags & VAR_ARRAY) ? v.v->value.arr->n_elts : 1;
  // Two elements describe a custom style that does not fit in one number, reported as -1; a single
  // element is the style index itself.
  if (out) *out = n == 2 ? -1 : first_of<KWO_LONG>(v.v);
  return 1;
}

int KWO_itPropGetString(KWO_HVID c, KWO_HVID d, char *buf, int size, int action, KWO_MSG_ERRSTATE *es) {
  Tmp v(read_value(c, d, TYP_STRING, 1, "String", action, es));
  // Failure is -1 here, not 0 as in the numeric readers, because 0 from KWO_itTextOut means that
  // the whole text fitted.
  if (!v.v) return -1;
  const KWO_STRING *s = (v.v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(v.v->value.arr->data)
                                                  : &v.v->value.str;
  return KWO_itTextOut(KWO_ogText(s), buf, size);
}

int KWO_itPropDescGetUserdef(KWO_HVID id, char *buf, int size, int action, KWO_MSG_ERRSTATE *es) {
  KWO_HEAPVAR *d = descriptor(id);
  if (!d) {
    report(KWO_M_WIDGET_PSCONVERT, action, es, "Userdef", "");
    return -1;
  }
  return KWO_itTextOut(KWO_ogText(og::str(d, "USERDEF")), buf, size);
}

int KWO_itPropDescGetValidRange(KWO_HVID id, double *mn, double *mx, double *inc, int action, KWO_MSG_ERRSTATE *es) {
  KWO_HEAPVAR *d = descriptor(id);
  double r[3] = {0, 0, 0};
  int ok = d && (*flags_of(d) & itPropRange);
  if (ok) std::memcpy(r, range_of(d), sizeof r);
  // The outputs are written before the failure is reported, since a raising action would not come
  // back here. Without a range they are all 0.
  if (mn) *mn = r[0];
  if (mx) *mx = r[1];
  if (inc) *inc = r[2];
  if (!ok) report(KWO_M_WIDGET_PSCONVERT, action, es, "Range", d ? identifier_of(d).c_str() : "");
  return ok;
}

int KWO_itPropDescGetIntRange(KWO_HVID id, int64_t *mn, int64_t *mx, int64_t *inc, int action,
                              KWO_MSG_ERRSTATE *es) {
  KWO_HEAPVAR *d = descriptor(id);
  KWO_LONG64 r[3] = {0, 0, 0};
  int ok = d && (*flags_of(d) & itPropRange);
  if (ok) {
    // Needed before the copy, because a range set as doubles leaves the integer fields unfilled
    // until someone asks for them.
    fill_int_range(d);
    std::memcpy(r, int_range_of(d), sizeof r);
  }
  if (mn) *mn = r[0];
  if (mx) *mx = r[1];
  if (inc) *inc = r[2];
  if (!ok) report(KWO_M_WIDGET_PSCONVERT, action, es, "Range", d ? identifier_of(d).c_str() : "");
  return ok;
}

// Asks the component for its descriptors and returns a pointer to their ids. The ids lie inside
// the method's result, so ownership of that temporary goes to the caller through tmp, and the
// pointer is good only until it is freed.
KWO_HVID *KWO_itComponentGetAllPropDescriptors(KWO_HVID comp, int64_t *count, KWO_VARIABLE **tmp) {
  // Cleared first, so that each early return leaves a count of 0 and no temporary.
  if (count) *count = 0;
  if (tmp) *tmp = nullptr;
  KWO_VARIABLE *res = nullptr;
  KWO_ObjCallMethodByString("_GetAllPropertyDescriptors", comp, &res, 0, nullptr, nullptr);
  Tmp guard(res);
  if (!res || res->type != TYP_OBJREF) return nullptr;
  KWO_MEMINT n = (res->flags & VAR_ARRAY) ? res->value.arr->n_elts : 1;
  KWO_HVID *ids = (res->flags & VAR_ARRAY) ? reinterpret_cast<KWO_HVID *>(res->value.arr->data) : &res->value.hvid;
  // A single null reference means that there are no descriptors.
  if (n == 1 && ids[0] == 0) return nullptr;
  if (count) *count = n;
  if (tmp) *tmp = guard.release();
  // Without tmp the guard frees the result on return, so no pointer into it may be given out;
  // count is still filled, which allows a call that only counts.
  return tmp ? ids : nullptr;
}

}  // extern "C"
