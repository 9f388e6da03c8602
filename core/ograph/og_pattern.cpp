// KWOgrPattern: how a filled polygon is filled (solid, parallel lines or a
// 32 x 32 bit mask) and the record a drawing polygon hands to the device.
#include <algorithm>
#include <cstring>

#include "kwo/og_palette.h"
#include "og_palette_util.h"

namespace {

// Null until og_pattern_init builds it; the methods need it to read their keywords.
KWO_OG_TABLE *g_table = nullptr;

// 32 rows of 32 bits are 1024 bits, or 128 bytes.
constexpr KWO_MEMINT kMaskBytes = 128;

float *fld(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }

// A new zero mask, BYTE [4, 32].
KWO_HVID zero_mask() {
  KWO_VARIABLE *v = nullptr;
  // Four bytes hold the 32 bits of one row, and there are 32 rows.
  const KWO_MEMINT dims[2] = {4, 32};
  KWO_MakeTempArray(TYP_BYTE, 2, dims, KWO_ARR_INI_ZERO, &v);
  return og_attr::keep(v);
}

// The keyword setters, applied in this order; refusals print and go on.
int set_orientation(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *fld(s, "ORIENTATION") = static_cast<float>(KWO_DoubleScalar(v));
  return 1;
}
int set_pattern(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  if (!(v->flags & VAR_ARRAY)) {
    KWO_Message(KWO_M_NOTARRAY, MSG_RET, "PATTERN");
    return 0;
  }
  // Only the size in bytes is tested, not the type or shape, so BYTE [4, 32] and LONG [32] both
  // pass.
  if (v->value.arr->arr_len != kMaskBytes) {
    KWO_Message(KWO_M_GR2_PAT_BADARR, MSG_RET, "PATTERN", "128 byte");
    return 0;
  }
  KWO_HVID *field = og::ref(s, "PATTERN");
  if (KWO_VARIABLE *old = og_attr::held(*field)) {
    // An existing mask is overwritten in place, so the heap variable and its id stay the same.
    KWO_VarCopy(v, old);
  } else {
    og_attr::drop(field);
    // keep takes over the value it is given, so it gets a copy and the caller's array stays
    // intact.
    KWO_VARIABLE *copy = KWO_Gettmp();
    KWO_VarCopy(v, copy);
    *field = og_attr::keep(copy);
  }
  return 1;
}
int set_spacing(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *fld(s, "SPACING") = std::max(0.0f, static_cast<float>(KWO_DoubleScalar(v)));
  return 1;
}
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // NaN is caught separately because std::clamp would let it through; other values end up between
  // 0 and 10.
  float t = static_cast<float>(KWO_DoubleScalar(v));
  *fld(s, "THICK") = t != t ? 0.0f : std::clamp(t, 0.0f, 10.0f);
  return 1;
}
int set_style(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_LONG64 x = og::long64_of(v);
  // A refused style leaves the stored one in force.
  if (x < 0 || x > 2) {
    KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "STYLE");
    return 0;
  }
  *og::lng(s, "STYLE") = static_cast<KWO_LONG>(x);
  return 1;
}
int set_name(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  KWO_ogStoreText(og::str(s, "NAME"), og::text_of(v).c_str());
  return 1;
}

KWO_VARIABLE *get_orientation(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpFloat(*fld(s, "ORIENTATION"));
}
KWO_VARIABLE *get_spacing(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*fld(s, "SPACING")); }
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*fld(s, "THICK")); }
KWO_VARIABLE *get_style(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*og::lng(s, "STYLE")); }
KWO_VARIABLE *get_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(KWO_ogText(og::str(s, "NAME")));
}
// The stored mask as it was given; in the ALL structure always LONG [32].
KWO_VARIABLE *get_pattern(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *m = og_attr::held(*og::ref(s, "PATTERN"));
  // A named output variable gets a copy of the mask in the type it was given; without one, the
  // call is for the ALL structure, whose tag needs a fixed type and size.
  if (out) {
    KWO_VARIABLE *r = KWO_Gettmp();
    if (m) KWO_VarCopy(m, r);
    return r;
  }
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(TYP_LONG, 32, KWO_ARR_INI_ZERO, &r);
  // The 128 bytes are copied unchanged into 32 LONGs of 4 bytes; when no usable mask is held, the
  // zeros remain.
  if (m && (m->flags & VAR_ARRAY) && m->value.arr->arr_len == kMaskBytes) std::memcpy(d, m->value.arr->data, kMaskBytes);
  return r;
}

// Unlike the palette's list, this one names setters, which KWO_ogApply uses in set_property.
const KWO_OG_PROP g_props[] = {
    {"ORIENTATION", 7, set_orientation, get_orientation},
    {"PATTERN", 7, set_pattern, get_pattern},
    {"SPACING", 7, set_spacing, get_spacing},
    {"THICK", 7, set_thick, get_thick},
    {"STYLE", 7, set_style, get_style},
    {"NAME", 7, set_name, get_name},
    {"UVALUE", 7, og_attr::set_uvalue, og_attr::get_uvalue},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};
// UVALUE is absent because its getter gives no value for a structure tag.
const char *const g_all_tags[] = {"NAME", "ORIENTATION", "PATTERN", "SPACING", "STYLE", "THICK", nullptr};

void set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call) {
  KWO_ogApply(call, s, g_props);
  KWO_HVID *p = og::ref(s, "PATTERN");
  // Makes sure a mask exists after each property step: INIT without PATTERN, or with a refused
  // one, ends up with 128 zero bytes.
  if (!og_attr::held(*p)) {
    og_attr::drop(p);
    *p = zero_mask();
  }
}

// Settles a restored object before its heap variables are used; INIT does without it because it is
// about to set those fields.
KWO_HEAPVAR *self_of(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  og_attr::settle(s, {"PATTERN", "UVALUE"});
  return s;
}

// Defaults are stored first, then the positional style, then the keywords, so the later source
// wins: argument 1 together with STYLE = 2 gives style 2.
KWO_VARIABLE *pat_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  *og::i16(s, "KWOGRPATTERNVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *fld(s, "ORIENTATION") = 0.0f;
  *og::ref(s, "PATTERN") = 0;
  *fld(s, "SPACING") = 2.0f;
  *og::lng(s, "STYLE") = 0;
  *fld(s, "THICK") = 1.0f;
  *og::ref(s, "UVALUE") = 0;
  // The count includes the object, so 2 means a style was passed. An array long-jumps, while a
  // number outside 0 to 2 prints a message and answers 0, before any keyword is applied.
  if (n >= 2) {
    if (plain[1]->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(plain[1], MSG_LONGJMP);
    KWO_LONG st = KWO_LongScalar(plain[1]);
    if (st < 0 || st > 2) {
      KWO_Message(KWO_M_BADARGVAL, MSG_RET, "Style");
      return KWO_GettmpLong(0);
    }
    *og::lng(s, "STYLE") = st;
  }
  set_property(s, &call);
  return KWO_GettmpLong(1);
}

void pat_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  set_property(s, &call);
}

void pat_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, s, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, s, g_all_tags), all);
}

void pat_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  // The mask and user value are exempt from collection, so they are deleted here by hand.
  og_attr::drop(og::ref(s, "PATTERN"));
  og_attr::drop(og::ref(s, "UVALUE"));
  KWO_ogStoreText(og::str(s, "NAME"), "");
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(pat_init), "KWOGRPATTERN::INIT", 1, 2, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(pat_setproperty), "KWOGRPATTERN::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pat_getproperty), "KWOGRPATTERN::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pat_cleanup), "KWOGRPATTERN::CLEANUP", 1, 1, 0, nullptr},
};

}  // namespace

// Gives the device a plain copy of the fill, so out stays valid when the pattern changes later.
// Answers 0 and leaves out untouched when the id is not a pattern.
extern "C" int igPatternGetFill(KWO_HVID id, igPatternFill *out) {
  if (!KWO_ogIsA(id, "KWOGRPATTERN")) return 0;
  KWO_HEAPVAR *s = KWO_ogObject(id);
  og_attr::settle(s, {"PATTERN", "UVALUE"});
  out->style = *og::lng(s, "STYLE");
  out->spacing = *fld(s, "SPACING");
  out->orientation = *fld(s, "ORIENTATION");
  out->thick = *fld(s, "THICK");
  // Cleared first so that a pattern without a usable mask hands over zeros, not old contents of
  // the caller's record.
  std::memset(out->mask, 0, sizeof out->mask);
  KWO_VARIABLE *m = og_attr::held(*og::ref(s, "PATTERN"));
  if (m && (m->flags & VAR_ARRAY) && m->value.arr->arr_len == kMaskBytes)
    std::memcpy(out->mask, m->value.arr->data, sizeof out->mask);
  return 1;
}

// Must run before any pattern is created, since INIT reads its keywords through g_table.
void og_pattern_init() {
  const KWO_OG_PROP *lists[] = {g_props};
  g_table = KWO_ogTableMake("KWOGRPATTERN", lists, 1);
  og::register_table("KWOGRPATTERN", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
