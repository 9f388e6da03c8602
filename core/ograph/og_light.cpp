// KWOgrLight: an ambient, positional, directional or spot light placed in a
// model. It has no geometry: its DRAWSELF turns the properties into a device
// light kept in the destination's graphics cache and switches it on.
#include "ograph/og_light.h"

#include <cstring>

#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/values.h"
#include "og_graphic_common.h"

namespace {

// Null until og_light_init builds it. with_call hands it to KWO_ogKwProcess for INIT, SETPROPERTY
// and GETPROPERTY, so registration has to come before any of those methods runs.
KWO_OG_TABLE *g_table = nullptr;

// Points into the object's own storage, so a write through it changes the light at once. The cast
// is unchecked: the tag must name a FLOAT field here and a DOUBLE one in dbl.
float *flt(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
double *dbl(KWO_HEAPVAR *s, const char *tag) { return static_cast<double *>(KWO_ogTag(s, tag)); }

// The values of a keyword converted to type (FLOAT or DOUBLE) into out:
// exactly n of them, or with n 0 the first of any number. 0 after a refusal.
int values_of(KWO_VARIABLE *v, int type, int n, const char *kw, void *out, KWO_OG_CALL *call) {
  // A scalar counts as one element, so 0.5 and [0.5] are equally good where one value is wanted.
  const KWO_MEMINT count = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  // With n 3 a two-element array is refused; with n 0 a five-element array passes and its first
  // value is used.
  if ((n > 0 && count != n) || count < 1) {
    KWO_MSG_ERRSTATE es{};
    KWO_MessageSyscode2(KWO_M_KEYWORD_NBADEQ, 0, 0, MSG_SUPPRESS, &es, kw, n > 0 ? n : 1);
    og_gr::refuse_state(call, es);
    return 0;
  }
  KWO_MSG_ERRSTATE es{};
  KWO_VARIABLE *c = KWO_VarTypeConvertErrstate(v, type, MSG_SUPPRESS, &es);
  if (!c) {
    og_gr::refuse_state(call, es);
    return 0;
  }
  // The conversion may hand back v itself, which belongs to the caller; only a separate converted
  // variable goes under the guard.
  og::Tmp held(c != v ? c : nullptr);
  const size_t size = type == TYP_DOUBLE ? sizeof(double) : sizeof(float);
  const void *from = (c->flags & VAR_ARRAY) ? static_cast<const void *>(c->value.arr->data)
                                              : static_cast<const void *>(&c->value);
  // Must happen while held is still in scope, since from may point into the converted temporary.
  std::memcpy(out, from, size * static_cast<size_t>(n > 0 ? n : 1));
  return 1;
}

// TYPE and LIGHT_INDEX: LONG within their range (-107 naming them).
int ranged_long(KWO_HEAPVAR *s, KWO_VARIABLE *v, const char *kw, KWO_LONG lo, KWO_LONG hi, KWO_OG_CALL *call) {
  // The dirty mark follows a successful store only, so a refused value leaves the cached device
  // light in use.
  if (!og_gr::set_ranged(og::lng(s, kw), v, lo, hi, kw, call)) return 0;
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}

// N is the exact number of values, or 0 for one value taken from any number. The buffer then still
// needs one element: set_floats<3> stores three floats, set_floats<0> one.
template <int N>
int set_floats(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call, const char *kw) {
  float f[N > 0 ? N : 1];
  // Values land in a local buffer first, so a refusal leaves the property as it was.
  if (!values_of(v, TYP_FLOAT, N, kw, f, call)) return 0;
  std::memcpy(flt(s, kw), f, sizeof f);
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}

// A light has no extent, so its range shrinks to a point: LOCATION [1,2,3] gives [1,1], [2,2] and
// [3,3]. It has to be called again whenever LOCATION changes.
void range_from_location(KWO_HEAPVAR *s) {
  const double *p = dbl(s, "LOCATION");
  igGraphicSetXYZRange(s, p[0], p[0], p[1], p[1], p[2], p[2]);
}

int set_attenuation(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_floats<3>(s, v, c, "ATTENUATION"); }
int set_coneangle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_floats<0>(s, v, c, "CONEANGLE"); }
int set_direction(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_floats<3>(s, v, c, "DIRECTION"); }
int set_focus(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_floats<0>(s, v, c, "FOCUS"); }
int set_intensity(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_floats<0>(s, v, c, "INTENSITY"); }
// Kept apart from set_floats because LOCATION is DOUBLE and the stored ranges must follow it.
int set_location(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  double d[3];
  if (!values_of(v, TYP_DOUBLE, 3, "LOCATION", d, call)) return 0;
  std::memcpy(dbl(s, "LOCATION"), d, sizeof d);
  range_from_location(s);
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}
// -1 is the default, and also what settle puts into lights of a version below 700.
int set_light_index(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged_long(s, v, "LIGHT_INDEX", -1, 7, c);
}
// The range matches the cases in igLightDrawSelf and the order of the enum text in
// register_properties; a new type needs all three changed.
int set_type(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return ranged_long(s, v, "TYPE", 0, 3, c); }

// The copy fills all n elements of the new vector, so the caller gets values detached from the
// light's fields.
KWO_VARIABLE *float_vector(const float *f, int n) {
  KWO_VARIABLE *r = nullptr;
  std::memcpy(KWO_MakeTempVector(TYP_FLOAT, n, KWO_ARR_INI_NOP, &r), f, sizeof(float) * static_cast<size_t>(n));
  return r;
}
KWO_VARIABLE *get_attenuation(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return float_vector(flt(s, "ATTENUATION"), 3);
}
KWO_VARIABLE *get_direction(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return float_vector(flt(s, "DIRECTION"), 3);
}
KWO_VARIABLE *get_coneangle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpFloat(*flt(s, "CONEANGLE"));
}
KWO_VARIABLE *get_focus(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "FOCUS")); }
KWO_VARIABLE *get_intensity(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpFloat(*flt(s, "INTENSITY"));
}
KWO_VARIABLE *get_location(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *r = nullptr;
  std::memcpy(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_NOP, &r), dbl(s, "LOCATION"), 3 * sizeof(double));
  return r;
}
KWO_VARIABLE *get_light_index(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "LIGHT_INDEX"));
}
KWO_VARIABLE *get_type(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*og::lng(s, "TYPE")); }

// Applied in this order.
const KWO_OG_PROP g_props[] = {
    {"ATTENUATION", 7, set_attenuation, get_attenuation},
    {"CONEANGLE", 7, set_coneangle, get_coneangle},
    {"DIRECTION", 7, set_direction, get_direction},
    {"FOCUS", 7, set_focus, get_focus},
    {"INTENSITY", 7, set_intensity, get_intensity},
    {"LOCATION", 7, set_location, get_location},
    {"LIGHT_INDEX", 7, set_light_index, get_light_index},
    {"TYPE", 7, set_type, get_type},
    {nullptr, 0, nullptr, nullptr}};

// What ALL reports in GETPROPERTY. The list ends at nullptr because no count is passed with it; a
// new property needs its tag added here to take part.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "ATTENUATION", "CLIP_PLANES", "COLOR", "COMPONENT_VERSION", "CONEANGLE",
    "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DIRECTION", "FOCUS", "HIDE",
    "INTENSITY", "LIGHT_INDEX", "LOCATION", "NAME", "PALETTE", "PARENT", "SHADER", "TYPE", "XCOORD_CONV",
    "XRANGE", "YCOORD_CONV", "YRANGE", "ZCOORD_CONV", "ZRANGE", nullptr};

// Runs after the common graphic INIT and before the keywords are applied, so that a keyword given
// to INIT overrides its default.
void defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRLIGHTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  const float att[3] = {1, 0, 0}, dir[3] = {0, 0, -1};
  std::memcpy(flt(s, "ATTENUATION"), att, sizeof att);
  std::memcpy(flt(s, "DIRECTION"), dir, sizeof dir);
  *flt(s, "CONEANGLE") = 60.0f;
  *flt(s, "FOCUS") = 0.0f;
  *flt(s, "INTENSITY") = 1.0f;
  std::memset(dbl(s, "LOCATION"), 0, 3 * sizeof(double));
  *og::lng(s, "TYPE") = 0;
  *og::lng(s, "LIGHT_INDEX") = -1;
}

void register_properties(KWO_HEAPVAR *s) {
  // A stack variable holding the object's reference, used as the target argument of the descriptor
  // calls below.
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = s->id;
  // The position in the list is the stored value: Ambient is 0 and Spotlight is 3.
  KWO_itCreatePropertyDescriptor(&cell, "TYPE", "Type", itPropEnumlist, 0, 1, 0, "Type of light",
                                 "Ambient,Positional,Directional,Spotlight", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "INTENSITY", "Intensity", itPropFloat, 0, 1, 0, "Light intensity", "", 0, 1,
                                 0.05);
  KWO_itCreatePropertyDescriptor(&cell, "CONEANGLE", "Spotlight cone angle", itPropFloat, 0, 1, 0,
                                 "Spotlight cone angle", "", 0, 180, 5);
  KWO_itCreatePropertyDescriptor(&cell, "FOCUS", "Spotlight attenuation", itPropFloat, 0, 1, 0,
                                 "Spotlight attenuation (exponent to direction cosine)", "", 0, 128, 2);
  KWO_itCreatePropertyDescriptor(&cell, "ATTENUATION", "Attenuation", itPropUserdef, 1, 0, 0, "Attenuation factors",
                                 "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "DIRECTION", "Spotlight direction", itPropUserdef, 1, 0, 0,
                                 "Spotlight direction", "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "LOCATION", "Location", itPropUserdef, 1, 0, 0, "Light location", "", 0, 0,
                                 0);
}

// The light's own keywords; the common graphic ones too outside INIT. The
// refusals stay collected in the call; with an action other than 7 the
// collected error is raised.
void light_set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  KWO_ogApply(call, s, g_props);
  // COLOR has no setter in g_props, yet the colour is built into the device light. Without this
  // mark a new colour would not show, as the cached light would be drawn again.
  if (init || KWO_ogKw(call, "COLOR")) KWO_igGraphicSetDirty(s, 1);
  // During INIT the common keywords have already gone through KWO_igGraphicInit with the same
  // call.
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  // light_init passes MSG_SUPPRESS and tests call->error itself, because it has to clean up before
  // raising.
  if (action != MSG_SUPPRESS) KWO_ogRaise(call, action);
}

// The pending restore of a light read from a save file: 1 when the light is
// usable.
int settle(KWO_HEAPVAR *s, int cleaning_up) {
  if (!(s->flags & KWO_HV_RESTORED)) return 1;
  if (*og::i16(s, "KWOGRLIGHTVERSION") < 700) *og::lng(s, "LIGHT_INDEX") = -1;
  // A failed common restore returns before og::settle_restored; igLightDrawSelf and igLightCleanup
  // then stop without touching the light further.
  if (!KWO_igGraphicRestore(s, cleaning_up, MSG_INFO, nullptr)) return 0;
  og::settle_restored(s);
  return 1;
}

// Builds in a fixed order: common graphic, defaults, descriptors, keywords, then the ready mark
// and the range. A refusal at any of these steps falls through to the cleanup at the end.
int light_init(KWO_HEAPVAR *s, KWO_OG_CALL *call, int action) {
  KWO_MSG_ERRSTATE es{};
  // A refusal of the common INIT stays in the call (its action 7 raises nothing).
  if (KWO_igGraphicInit(s, call, MSG_SUPPRESS, nullptr)) {
    defaults(s);
    if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) register_properties(s);
    light_set_property(s, call, 1, MSG_SUPPRESS);
    if (!call->error) {
      igGraphicSetReady(s, 1);
      // Needed even without a LOCATION keyword, since defaults writes the field directly and does
      // not set the ranges.
      range_from_location(s);
      return 1;
    }
  }
  // The error is copied out before the cleanup, and the throw comes last because with MSG_LONGJMP
  // it leaves this function.
  es = call->errstate;
  call->error = 0;
  igLightCleanup(s, MSG_INFO, nullptr);
  KWO_MessageThrowErrstate(action, &es);
  return 0;
}

// ---- methods

// One method call: the restore settled (not for INIT), the keywords
// processed with the mask, then the step.
template <typename Step>
void with_call(int argc, KWO_VARIABLE *argv[], char *argk, int mask, Step step) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (mask != KWO_OG_INIT) settle(s, 0);
  KWO_OG_CALL call{};
  // Declared before the keywords are processed, so that an error raised there or in step still
  // passes through the guard.
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, mask, plain);
  step(s, &call);
}

KWO_VARIABLE *light_init_method(int argc, KWO_VARIABLE *argv[], char *argk) {
  with_call(argc, argv, argk, KWO_OG_INIT, [](KWO_HEAPVAR *s, KWO_OG_CALL *c) { light_init(s, c, MSG_LONGJMP); });
  // A refusal leaves through the raise in light_init, so reaching this line means the light is
  // usable.
  return KWO_GettmpLong(1);
}

void light_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  with_call(argc, argv, argk, KWO_OG_SET,
            [](KWO_HEAPVAR *s, KWO_OG_CALL *c) { light_set_property(s, c, 0, MSG_LONGJMP); });
}

void light_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  with_call(argc, argv, argk, KWO_OG_GET, [](KWO_HEAPVAR *s, KWO_OG_CALL *c) {
    KWO_ogAnswer(c, s, g_props);
    // Raises any collected error, so ALL is filled only when the other answers went through.
    KWO_igGraphicGetProperty(s, c, MSG_LONGJMP, nullptr);
    // The light's ALL holds its own tags among the common ones.
    if (KWO_VARIABLE *all = KWO_ogKw(c, "ALL")) KWO_VarCopy(KWO_ogAll(c, s, g_all_tags), all);
  });
}

void light_drawself(int, KWO_VARIABLE *argv[], char *) {
  igLightDrawSelf(KWO_ogSelf(argv[0]), KWO_ogSelf(argv[1]));
}

void light_cleanup(int, KWO_VARIABLE *argv[], char *) {
  igLightCleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(light_init_method), "KWOGRLIGHT::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(light_cleanup), "KWOGRLIGHT::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(light_drawself), "KWOGRLIGHT::DRAWSELF", 3, 3, 0, nullptr},
    {OG_FN(light_getproperty), "KWOGRLIGHT::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(light_setproperty), "KWOGRLIGHT::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

void igLightDrawSelf(KWO_HEAPVAR *s, KWO_HEAPVAR *dest) {
  if (!settle(s, 0)) return;
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) return;
  KWO_MSG_ERRSTATE es{};
  // The id is the key on each destination, and igLightCleanup drops the device lights by the same
  // key.
  const uint32_t key = static_cast<uint32_t>(s->id);
  // One flag serves all destinations, so their entries are dropped together before it is cleared.
  // If A and B both hold the light and INTENSITY changes, drawing on A destroys both and rebuilds
  // A's; B then misses in the cache and builds its own.
  if (igGraphicGetDirty(s)) {
    KWO_igSrcDestDestroyAll(key, MSG_INFO, nullptr);
    KWO_igGraphicSetDirty(s, 0);
  } else if (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, key, nullptr, nullptr)) {
    dist->DrawLight(dev, e->data, MSG_RET, &es);
    return;
  }
  // Opaque white, used when the light has no colour variable.
  uint32_t color = 0xFFFFFFFFu;
  if (KWO_VARIABLE *cv = igGraphicGetColorVar(s)) {
    igColor rec{};
    KWO_igInitColorFromVPTR(&rec, cv, 1);
    const UCHAR *c = rec.count ? rec.colors : rec.color;
    // First colour byte lowest, alpha forced to 0xFF: the bytes 255, 128, 0 give 0xFF0080FF.
    color = c[0] | (uint32_t{c[1]} << 8) | (uint32_t{c[2]} << 16) | (0xFFu << 24);
  }
  const float intensity = *flt(s, "INTENSITY");
  const float *att = flt(s, "ATTENUATION");
  const double *loc = dbl(s, "LOCATION");
  const int32_t index = *og::lng(s, "LIGHT_INDEX");
  void *light = nullptr;
  switch (*og::lng(s, "TYPE")) {
    case 0:
      // An ambient light takes intensity and colour alone; attenuation, location and index are
      // ignored for it.
      light = dist->CreateAmbientLight(dev, intensity, color, MSG_RET, &es);
      break;
    case 1:
      light = dist->CreatePointLight(dev, intensity, att, color, loc, index, MSG_RET, &es);
      break;
    case 2:
      light = dist->CreateDirectedLight(dev, intensity, att, color, loc, index, MSG_RET, &es);
      break;
    case 3:
      // DIRECTION, CONEANGLE and FOCUS reach the device for this type only; the directional light
      // above is given LOCATION instead.
      light = dist->CreateSpotLight(dev, intensity, att, color, loc, flt(s, "DIRECTION"), *flt(s, "CONEANGLE"),
                                    *flt(s, "FOCUS"), index, MSG_RET, &es);
      break;
    default:
      break;
  }
  // Nothing was cached, so the next draw tries to create the light again.
  if (!light) return;
  // The cache receives DestroyLight along with the light, so that dropping the entry can free it.
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, key, light, dist->DestroyLight, nullptr, MSG_SUPPRESS, &es);
  if (!e) {
    // The cache did not take the light, so it is still owned here and would leak without this
    // call.
    dist->DestroyLight(dev, light, MSG_INFO, nullptr);
    KWO_MessageThrowErrstate(MSG_RET, &es);  // printed; the drawing goes on
    return;
  }
  dist->DrawLight(dev, e->data, MSG_RET, &es);
}

int igLightCleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!settle(s, 1)) return 0;
  // A failure here returns before the common cleanup is reached.
  if (!KWO_igSrcDestDestroyAll(static_cast<uint32_t>(s->id), action, errstate)) return 0;
  return KWO_igGraphicCleanup(s, action, errstate) ? 1 : 0;
}

void og_light_init() {
  // One table accepts the keywords of all four lists, the light's own first; the count passed
  // below must match.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRLIGHT", lists, 4);
  og::register_table("KWOGRLIGHT", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
