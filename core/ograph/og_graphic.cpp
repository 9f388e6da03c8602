// KWOgrGraphic: the fields every drawable atom shares (colour, opacity,
// clipping planes, depth state, palette, shader, coordinate conversion and
// data ranges), the common INIT, SETPROPERTY, GETPROPERTY, RESTORE and
// CLEANUP steps of the atom classes, and the base class's own methods.
#include <cmath>
#include <cstring>

#include "kwo/igcolor.h"
#include "kwo/og_data.h"
#include "kwo/og_dest.h"
#include "og_graphic_common.h"
#include "og_palette_util.h"

using og::Tmp;

namespace {

// Holds the drawing state shared by the atom classes and carries it through init, set, get,
// restore and cleanup. The g_props table ties keywords to setters and getters; setting walks it
// with KWO_ogApply, reading with KWO_ogAnswer. A setter notes a refusal in the call record, and
// the outer step raises it afterwards, so INIT can first undo a half-made object. The KWO_ig
// functions are the steps themselves, and the gr_ methods at the end wrap them for the base class.
// A restored object has to be settled before its fields are used, which the methods do on entry.
KWO_OG_TABLE *g_table = nullptr;

double *dbl(KWO_HEAPVAR *s, const char *tag) { return static_cast<double *>(KWO_ogTag(s, tag)); }
float *alpha_of(KWO_HEAPVAR *s) { return og::flt(s, OG_TAG("ALPHACHANNEL")); }
KWO_LONG *gflags(KWO_HEAPVAR *s) { return og::lng(s, OG_TAG("GRAPHICFLAGS")); }

// Marks a private heap variable exempt from collection again after a restore.
void exempt(KWO_HVID id) {
  // Id 0 and the id of a variable that is gone are passed over, so callers need not test first.
  if (KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr) hv->flags |= KWO_HV_EXEMPT;
}

// ---- setters (the clipping and depth ones are shared with the model)


int set_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // An undefined value counts as success and leaves COLOR as it is; during INIT the field is then
  // still 0 and the default colour is made.
  if (v->type == TYP_UNDEFINED) return 1;
  KWO_MSG_ERRSTATE st{};
  KWO_HVID id = KWO_igMakeSingleColorPtr(v, 1, MSG_SUPPRESS, &st);
  // The new colour is made before the old one is dropped, so a refused value leaves the graphic
  // with the colour it had.
  if (!id) {
    og_gr::refuse_state(call, st);
    return 0;
  }
  KWO_HVID *field = og::ref(s, "COLOR");
  og_attr::drop(field);
  *field = id;
  exempt(id);
  return 1;
}

int set_alpha(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  float a = static_cast<float>(KWO_DoubleScalar(v));
  if (a == *alpha_of(s)) return 1;
  // Written as a negated range test so that NaN is refused as well. 0 and 1 themselves are
  // allowed.
  if (!(a >= 0.0f && a <= 1.0f)) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, "ALPHA_CHANNEL");
    return 0;
  }
  *alpha_of(s) = a;
  return 1;
}

// The object id of a reference keyword: 0 for a null reference or a scalar
// zero, -1 after a refusal.
int64_t object_arg(KWO_VARIABLE *v, KWO_OG_CALL *call) {
  if (v->type != TYP_OBJREF) {
    // Strings and structures are ruled out before the conversion to a number, so they get the
    // object reference message and not a conversion error.
    if (!(v->flags & VAR_ARRAY) && v->type != TYP_STRING && v->type != TYP_STRUCT && KWO_DoubleScalar(v) == 0)
      return 0;
    KWO_ogRefuse(call, KWO_M_REQOBJREF, KWO_VarName(v));
    return -1;
  }
  // Of an array of references the first element counts and the rest is ignored.
  return (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_HVID *>(v->value.arr->data)[0] : v->value.hvid;
}

int set_palette(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  int64_t id = object_arg(v, call);
  if (id < 0) return 0;
  // Id 0 skips the class test and clears the palette, so a null reference or a plain 0 removes it.
  if (id && !KWO_ogIsA(static_cast<KWO_HVID>(id), "KWOGRPALETTE")) {
    og_gr::refuse(call, KWO_M_NOTCLASS, "PALETTE", "KWOgrPalette");
    return 0;
  }
  KWO_ogSetRef(og::ref(s, "PALETTE"), static_cast<KWO_HVID>(id));
  return 1;
}

int set_shader(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  int64_t id = object_arg(v, call);
  if (id < 0) return 0;
  KWO_HVID h = static_cast<KWO_HVID>(id);
  // Tested before the general class check, because a filter chain is a valid class here and needs
  // its own message when the graphic is not an image.
  if (h && KWO_ogIsA(h, "KWOGRFILTERCHAIN") && !KWO_ogIsA(s->id, "KWOGRIMAGE")) {
    og_gr::refuse(call, KWO_M_GR2_FILTERCHAINNOTIMAGE, nullptr);
    return 0;
  }
  if (h && !KWO_ogIsA(h, "KWOGRSHADER") && !KWO_ogIsA(h, "KWOGRFILTERCHAIN")) {
    og_gr::refuse(call, KWO_M_NOTCLASS, "SHADER", "KWOgrShader or KWOgrFilterChain");
    return 0;
  }
  KWO_ogSetRef(og::ref(s, "SHADER"), h);
  return 1;
}

int set_conv(KWO_HEAPVAR *s, const char *tag, const char *kw, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // Takes exactly two numbers and stores them after both have passed, so a refusal leaves the old
  // pair. [0.5, 2] is accepted; [0, 0] is refused for its zero second element, and so is a pair
  // with NaN or infinity.
  double p[2] = {0, 0};
  bool ok = og_attr::count_of(v) == 2 && !(v->flags & (VAR_STRUCT | VAR_FILE)) && v->type != TYP_STRING &&
            v->type != TYP_OBJREF && v->type != TYP_POINTER;
  if (ok) {
    KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
    // Holds the converted copy for release. When v was double already, d is v itself and must not
    // be freed here.
    Tmp g(d != v ? d : nullptr);
    std::memcpy(p, d->value.arr->data, sizeof p);
    ok = std::isfinite(p[0]) && std::isfinite(p[1]) && p[1] != 0;
  }
  if (!ok) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, kw);
    return 0;
  }
  std::memcpy(dbl(s, tag), p, sizeof p);
  return 1;
}
int set_xconv(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_conv(s, "XCOORD_CONV", "XCOORD_CONV", v, c); }
int set_yconv(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_conv(s, "YCOORD_CONV", "YCOORD_CONV", v, c); }
int set_zconv(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_conv(s, "ZCOORD_CONV", "ZCOORD_CONV", v, c); }

// ---- getters

KWO_VARIABLE *get_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *c = igGraphicGetColorVar(s);
  // A graphic without a colour variable answers -1; otherwise the caller gets a copy, so changing
  // the result does not change the graphic.
  if (!c) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(c, r);
  return r;
}
KWO_VARIABLE *get_alpha(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*alpha_of(s)); }
KWO_VARIABLE *get_obj(KWO_HEAPVAR *s, const char *tag) {
  return KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, tag), nullptr));
}
KWO_VARIABLE *get_palette(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_obj(s, "PALETTE"); }
KWO_VARIABLE *get_shader(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_obj(s, "SHADER"); }
KWO_VARIABLE *get_pair(KWO_HEAPVAR *s, const char *tag) { return og_gr::pair_var(dbl(s, tag)[0], dbl(s, tag)[1]); }
KWO_VARIABLE *get_xconv(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_pair(s, "XCOORD_CONV"); }
KWO_VARIABLE *get_yconv(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_pair(s, "YCOORD_CONV"); }
KWO_VARIABLE *get_zconv(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_pair(s, "ZCOORD_CONV"); }
KWO_VARIABLE *get_xrange(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_pair(s, "XRANGE"); }
KWO_VARIABLE *get_yrange(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_pair(s, "YRANGE"); }
KWO_VARIABLE *get_zrange(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_pair(s, "ZRANGE"); }

// In the order SETPROPERTY applies them.
const KWO_OG_PROP g_props[] = {
    {"CLIP_PLANES", 7, og_gr::set_clip, og_gr::get_clip},
    {"DEPTH_TEST_DISABLE", 7, og_gr::set_dtd, og_gr::get_dtd},
    {"DEPTH_TEST_FUNCTION", 7, og_gr::set_dtf, og_gr::get_dtf},
    {"DEPTH_WRITE_DISABLE", 7, og_gr::set_dwd, og_gr::get_dwd},
    {"COLOR", 7, set_color, get_color},
    {"ALPHA_CHANNEL", 7, set_alpha, get_alpha},
    {"PALETTE", 7, set_palette, get_palette},
    {"SHADER", 7, set_shader, get_shader},
    {"XCOORD_CONV", 7, set_xconv, get_xconv},
    {"YCOORD_CONV", 7, set_yconv, get_yconv},
    {"ZCOORD_CONV", 7, set_zconv, get_zconv},
    {"XRANGE", KWO_OG_GET, nullptr, get_xrange},
    {"YRANGE", KWO_OG_GET, nullptr, get_yrange},
    {"ZRANGE", KWO_OG_GET, nullptr, get_zrange},
    {nullptr, 0, nullptr, nullptr}};

// HIDE, NAME, PARENT and COMPONENT_VERSION are not in g_props, so the ALL structure needs the
// component tables as well.
const char *const g_all_tags[] = {"ALPHA_CHANNEL",       "CLIP_PLANES", "COLOR",       "COMPONENT_VERSION",
                                  "DEPTH_TEST_DISABLE",  "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE",
                                  "HIDE",                "NAME",        "PALETTE",     "PARENT",
                                  "SHADER",              "XCOORD_CONV", "XRANGE",      "YCOORD_CONV",
                                  "YRANGE",              "ZCOORD_CONV", "ZRANGE",      nullptr};

void register_descriptors(KWO_HEAPVAR *s, bool alpha_only) {
  KWO_VARIABLE cell;
  og_gr::objref_cell(&cell, s->id);
  KWO_itCreatePropertyDescriptor(&cell, "ALPHA_CHANNEL", "Opacity", itPropFloat, 0, 1, 0, "Alpha channel", "", 0, 1,
                                 0.05);
  // The short form serves KWO_igGraphicRestore, which adds just the opacity entry to an object
  // that already has descriptors.
  if (alpha_only) return;
  KWO_itCreatePropertyDescriptor(&cell, "COLOR", "Color", itPropColor, 0, 1, 0, "Color  ", "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "PALETTE", "Color palette", itPropUserdef, 1, 0, 0, "Palette", "", 0, 0, 0);
  // The position in the list is the stored value: 0 inherits, 1 disables, 2 enables. An image
  // starts with 1, set in set_defaults. Reordering the words would change what existing objects
  // mean.
  KWO_itCreatePropertyDescriptor(&cell, "DEPTH_TEST_DISABLE", "Depth Test Disable", itPropEnumlist, 1, 1, 0,
                                 "Depth test disable", "Inherit,Disable,Enable", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "DEPTH_TEST_FUNCTION", "Depth Test Function", itPropEnumlist, 1, 1, 0,
                                 "Depth test function",
                                 "Inherit,Never,Less,Equal,Less or Equal,Greater,Not Equal,Greater or Equal,Always", 0,
                                 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "DEPTH_WRITE_DISABLE", "Depth Write Disable", itPropEnumlist, 1, 1, 0,
                                 "Depth write disable", "Inherit,Disable,Enable", 0, 0, 0);
}

// Assigns over the fields without releasing anything, so it suits a fresh object. The flag field
// is replaced as a whole, which leaves the graphic dirty and not ready. The conversion pair 0 and
// 1 leaves coordinates unchanged, and images start with the depth test off.
void set_defaults(KWO_HEAPVAR *s) {
  *gflags(s) = IG_GRAPHIC_DIRTY;
  *og::ref(s, "COLOR") = 0;
  *og::lng(s, "DEPTH_TEST_DISABLE") = KWO_ogIsA(s->id, "KWOGRIMAGE") ? 1 : 0;
  *alpha_of(s) = 1.0f;
  *og::lng(s, "DEPTH_TEST_FUNCTION") = 0;
  *og::lng(s, "DEPTH_WRITE_DISABLE") = 0;
  for (const char *t : {"XCOORD_CONV", "YCOORD_CONV", "ZCOORD_CONV"}) {
    dbl(s, t)[0] = 0;
    dbl(s, t)[1] = 1;
  }
  *og::ref(s, "PALETTE") = 0;
  *og::ref(s, "SHADER") = 0;
  for (const char *t : {"XRANGE", "YRANGE", "ZRANGE"}) dbl(s, t)[0] = dbl(s, t)[1] = 0;
}

}  // namespace

namespace og_gr {

// Does nothing for null or for an object without the restored mark, so methods can call it on
// entry every time.
void graphic_base_settle(KWO_HEAPVAR *self) {
  if (!self || !(self->flags & KWO_HV_RESTORED)) return;
  KWO_igGraphicRestore(self, 0, MSG_LONGJMP, nullptr);
  og::settle_restored(self);
}

void graphic_settle(KWO_HEAPVAR *self) {
  if (!self || !(self->flags & KWO_HV_RESTORED)) return;
  // The class's own step first (it clears the mark the base step would).
  const KWO_HVID id = self->id;
  KWO_ObjCallMethodByString("RESTORE", id, nullptr, 0, nullptr, nullptr);
  // Looked up again by id, because the RESTORE method may have destroyed the object; the base step
  // accepts the null that results.
  graphic_base_settle(KWO_ogObject(id));
}

}  // namespace og_gr

extern "C" {

const KWO_OG_PROP *KWO_igGraphicProps(void) { return g_props; }
const char *const *KWO_igGraphicAllTags(void) { return g_all_tags; }

int KWO_igGraphicInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate) {
  *og::i16(self, "KWOGRGRAPHICVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  try {
    // Errors are suppressed throughout this block and collected in call, so that the clean-up can
    // run before KWO_ogRaise jumps out.
    if (!igComponentInit(self, call, MSG_SUPPRESS)) {
      KWO_igGraphicCleanup(self, MSG_SUPPRESS, errstate);
      KWO_ogRaise(call, action);
      return 0;
    }
    // Defaults come before the keywords, otherwise they would overwrite what the caller passed.
    set_defaults(self);
    if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) register_descriptors(self, false);
    KWO_igGraphicSetProperty(self, call, 1, MSG_SUPPRESS, errstate);
    // The default colour is made only when no COLOR keyword supplied one, which spares making a
    // variable just to drop it.
    if (!call->error && !*og::ref(self, "COLOR")) {
      KWO_MSG_ERRSTATE st{};
      KWO_HVID c = KWO_igMakeSingleColorPtr(nullptr, KWO_ogIsA(self->id, "KWOGRLIGHT") ? 0 : 1, MSG_SUPPRESS, &st);
      if (c) exempt(*og::ref(self, "COLOR") = c);
      else og_gr::refuse_state(call, st);
    }
  } catch (...) {
    // An unwind in the middle leaves nothing half made either.
    KWO_igGraphicCleanup(self, MSG_SUPPRESS, errstate);
    // The error is passed on unchanged once the clean-up is done.
    throw;
  }
  if (call->error) {
    KWO_igGraphicCleanup(self, MSG_SUPPRESS, errstate);
    KWO_ogRaise(call, action);
    return 0;
  }
  return 1;
}

void KWO_igGraphicSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action, KWO_MSG_ERRSTATE *) {
  KWO_ogApply(call, self, g_props);
  // A new object or a new shader marks the graphic dirty; the other keywords in g_props do not do
  // so at this point.
  if (init || KWO_ogKw(call, "SHADER")) KWO_igGraphicSetDirty(self, 1);
  // Skipped during INIT, where igComponentInit has already been handed the same call record.
  if (!init) igComponentSetProperty(self, call, MSG_SUPPRESS);
  KWO_ogRaise(call, action);
}

void KWO_igGraphicGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_ogAnswer(call, self, g_props);
  KWO_ogAnswer(call, self, igComponentProps());
  KWO_itComponentGetProperty(self, call, action, errstate);
}

int KWO_igGraphicRestore(KWO_HEAPVAR *self, int cleaning_up, int, KWO_MSG_ERRSTATE *) {
  const int stamp = *og::i16(self, "KWOGRGRAPHICVERSION");
  const bool text = KWO_ogIsA(self->id, "KWOGRTEXT") != 0;
  // The stamp tells which release saved the object. With stamp 605 a text keeps its stored
  // opacity, while another atom is made opaque, since the limit is 600 for text and 610 for the
  // rest.
  if ((text && stamp < 600) || (!text && stamp < 610)) *alpha_of(self) = 1.0f;
  if (KWO_ogIsA(self->id, "KWOGRIMAGE") && stamp < 620) *og::lng(self, "DEPTH_TEST_DISABLE") = 1;
  // Only an object that had descriptors gets the opacity entry, and not when it is about to be
  // destroyed.
  if (KWO_ogObject(*og::ref(self, "PROPERTYDESCRIPTORS")) && stamp < 610 && !cleaning_up)
    register_descriptors(self, true);
  // These variables are reachable only through ids in the object's fields, so without the
  // exemption a heap collection could take them after a restore.
  exempt(*og::ref(self, "CLIP_PLANES"));
  exempt(*og::ref(self, "COLOR"));
  exempt(*og::ref(self, "GRAPHIC_DATA_OBJECT"));
  igVariableListExempt(*og::ref(self, "HVIDVERTATTRLIST"));
  igVariableListExempt(*og::ref(self, "HVIDMULTITEXTURELIST"));
  return 1;
}

int KWO_igGraphicCleanup(KWO_HEAPVAR *self, int, KWO_MSG_ERRSTATE *) {
  og_attr::drop(og::ref(self, "COLOR"));
  og_attr::drop(og::ref(self, "CLIP_PLANES"));
  KWO_HVID *data = og::ref(self, "GRAPHIC_DATA_OBJECT");
  // The data object is told only if it still lives; the field is zeroed in either case.
  if (*data && KWO_ogObject(*data)) igDataRemoveGraphic(*data, self->id);
  *data = 0;
  KWO_HVID *va = og::ref(self, "HVIDVERTATTRLIST");
  KWO_HVID *mt = og::ref(self, "HVIDMULTITEXTURELIST");
  // The ids are copied and the fields zeroed before the lists are freed, so code reached from the
  // freeing finds no list to free twice.
  KWO_HVID a = *va, m = *mt;
  *va = *mt = 0;
  igVariableListFree(a);
  igVariableListFree(m);
  // The counted references die with the graphic.
  KWO_ogSetRef(og::ref(self, "SHADER"), 0);
  KWO_ogSetRef(og::ref(self, "PALETTE"), 0);
  igComponentCleanup(self);
  return 1;
}

void KWO_GrGraphicCleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (self->flags & KWO_HV_RESTORED) {
    // cleaning_up is 1, so no descriptors are added to an object that is going away. The class's
    // own RESTORE is not called here, unlike in graphic_settle.
    KWO_igGraphicRestore(self, 1, MSG_LONGJMP, nullptr);
    og::settle_restored(self);
  }
  KWO_MSG_ERRSTATE st{};
  // Device-side resources are destroyed while the object still has its fields. An error is
  // suppressed, so the fields are released in any case.
  KWO_igSrcDestDestroyAll(self->id, MSG_SUPPRESS, &st);
  KWO_igGraphicCleanup(self, MSG_LONGJMP, nullptr);
}

void KWO_igGraphicSetDirty(KWO_HEAPVAR *self, int on) {
  KWO_LONG *f = gflags(self);
  KWO_LONG want = on ? (*f | IG_GRAPHIC_DIRTY) : (*f & ~IG_GRAPHIC_DIRTY);
  // The field is written only when the bit really changes.
  if (want != *f) *f = want;
}
int igGraphicGetDirty(KWO_HEAPVAR *self) { return (*gflags(self) & IG_GRAPHIC_DIRTY) ? 1 : 0; }
void igGraphicSetDataDirty(KWO_HEAPVAR *self, int on) {
  KWO_LONG *f = gflags(self);
  *f = on ? (*f | IG_GRAPHIC_DATA_DIRTY) : (*f & ~IG_GRAPHIC_DATA_DIRTY);
}
int igGraphicGetDataDirty(KWO_HEAPVAR *self) { return (*gflags(self) & IG_GRAPHIC_DATA_DIRTY) ? 1 : 0; }
void igGraphicSetReady(KWO_HEAPVAR *self, int on) {
  KWO_LONG *f = gflags(self);
  *f = on ? (*f | IG_GRAPHIC_READY) : (*f & ~IG_GRAPHIC_READY);
}
int igGraphicGetReady(KWO_HEAPVAR *self) { return (*gflags(self) & IG_GRAPHIC_READY) ? 1 : 0; }

// Stores the ranges alone; the ready flag is left as it was and needs igGraphicSetReady.
void igGraphicSetXYZRange(KWO_HEAPVAR *self, double xmin, double xmax, double ymin, double ymax, double zmin,
                          double zmax) {
  double *x = dbl(self, "XRANGE"), *y = dbl(self, "YRANGE"), *z = dbl(self, "ZRANGE");
  x[0] = xmin;
  x[1] = xmax;
  y[0] = ymin;
  y[1] = ymax;
  z[0] = zmin;
  z[1] = zmax;
}

void igGraphicCopyXYZRange(KWO_HEAPVAR *self, KWO_HEAPVAR *from) {
  for (const char *t : {"XRANGE", "YRANGE", "ZRANGE"}) std::memcpy(dbl(self, t), dbl(from, t), 2 * sizeof(double));
  // The ready flag travels with the ranges: copying from a graphic that is not ready makes this
  // one not ready too.
  igGraphicSetReady(self, igGraphicGetReady(from));
}

KWO_VARIABLE *igGraphicGetColorVar(KWO_HEAPVAR *self) { return og_attr::held(*og::ref(self, OG_TAG("COLOR"))); }

}  // extern "C"

namespace {

// ---- the base class's methods

KWO_VARIABLE *gr_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // A failed INIT leaves by a jump from here, so the method returns 1 whenever it returns at all.
  KWO_igGraphicInit(KWO_ogSelf(argv[0]), &call, MSG_LONGJMP, nullptr);
  return KWO_GettmpLong(1);
}

void gr_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // Settled before the keywords are applied; done later, the restore step could overwrite a new
  // ALPHA_CHANNEL with 1 on an object with an old stamp.
  og_gr::graphic_settle(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  KWO_igGraphicSetProperty(self, &call, 0, MSG_LONGJMP, nullptr);
}

void gr_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og_gr::graphic_settle(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_igGraphicGetProperty(self, &call, MSG_LONGJMP, nullptr);
  // The variable passed with ALL receives a structure built from g_all_tags, after the single
  // keywords have been answered.
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

// Runs the base step and not graphic_settle, which calls RESTORE by name and would come straight
// back here.
void gr_restore(int, KWO_VARIABLE *argv[], char *) { og_gr::graphic_base_settle(KWO_ogSelf(argv[0])); }

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(gr_init), "KWOGRGRAPHIC::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(gr_setproperty), "KWOGRGRAPHIC::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(gr_getproperty), "KWOGRGRAPHIC::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(KWO_GrGraphicCleanup), "KWOGRGRAPHIC::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(gr_restore), "KWOGRGRAPHIC::RESTORE", 1, 1, 0, nullptr},
};

}  // namespace

void og_graphic_draw_init();

void og_graphic_init() {
  // The keyword table joins the graphic's own list with the two component lists; the count passed
  // on the next line has to match the number of lists.
  const KWO_OG_PROP *lists[] = {g_props, igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRGRAPHIC", lists, 3);
  og::register_table("KWOGRGRAPHIC", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  og_graphic_draw_init();
}
