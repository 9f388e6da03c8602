// KWOgrPrinter: the destination that prints on the PRINTER device. DRAW
// renders the scene in bands (or, with VECTOR, captures it as vectors) onto
// the page of the document the device keeps open; NEWPAGE and NEWDOCUMENT
// control pages and documents. What makes no sense on paper is refused.
#include <hpdf.h>

#include <cstring>
#include <string>

#include "kwo/ds_printer.h"
#include "kwo/ds_vector.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_palette.h"
#include "kwo/objects.h"
#include "og_clipboard.h"
#include "og_util.h"
#include "ograph/og_graphic_common.h"

namespace {

// og_printer_init fills both. The keywords of DRAW have their own table because they apply to a
// single call and are not stored as properties.
KWO_OG_TABLE *g_table = nullptr, *g_draw_table = nullptr;
const char *const kDevice = "PRINTER";
const char *const kClass = "KWOgrPrinter";
// The bit of PRINTERFLAGS that remembers the orientation, so that it can be given to the device
// again when one is made later.
constexpr KWO_LONG kLandscapeBit = 2;

float *flt(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
double *dbl(KWO_HEAPVAR *s, const char *tag) { return static_cast<double *>(KWO_ogTag(s, tag)); }

template <typename T> KWO_VARIABLE *vector_of(int type, const T *values, int n) {
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(type, n, 0, &out);
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}

// An integer setting the device answers; false without an answer.
bool device_int(KWO_HEAPVAR *s, int32_t code, int32_t *out) {
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  // The 4 is the size of *out in bytes. Callers set their own starting value and use it when there
  // is no answer, as get_quality does with 0.
  return dist && dev && dist->GetDeviceInfo(dev, code, out, 4) != 0;
}
// Does nothing without a device. The value goes as an untyped pointer, so its width must suit the
// code: the callers pass an int32_t for the orientation and the quality, but an int16_t for the
// number of copies.
void device_set(KWO_HEAPVAR *s, int32_t code, const void *value) {
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  if (dist && dev) dist->SetDeviceParameter(dev, code, value);
}
std::string printer_name(KWO_HEAPVAR *s) {
  char buf[264] = "";
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  if (!dist || !dev || !dist->GetDeviceInfo(dev, KWO_PRT_NAME, buf, sizeof buf)) return "";
  // Ends the text in any case, even if the device filled the whole buffer.
  buf[sizeof buf - 1] = '\0';
  return buf;
}

}  // namespace

// CLIENTDIMENSIONS from the drawable (in captured pixels while vectors are
// captured) and RESOLUTION from the device.
void igPrinterUpdateDims(KWO_HEAPVAR *s) {
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  // Without a device the stored sizes stay as they were.
  if (!dist || !dev) return;
  int32_t r[4] = {0, 0, 0, 0};
  dist->GetDrawableRect(dev, r);
  // The scale counts only while capturing. A drawable 4800 pixels wide with a scale of 4 is then
  // reported as 1200, and as 4800 otherwise. Code that switches the capture flag must therefore
  // call this function again, as printer_draw does.
  const double k = (dev->flags & KWO_DS_FEEDBACK) && dev->vectorScale > 0 ? dev->vectorScale : 1.0;
  flt(s, "CLIENTDIMENSIONS")[0] = static_cast<float>(r[2] / k);
  flt(s, "CLIENTDIMENSIONS")[1] = static_cast<float>(r[3] / k);
  double rx = 0, ry = 0;
  dist->GetResolution(dev, &rx, &ry);
  dbl(s, "RESOLUTION")[0] = rx;
  dbl(s, "RESOLUTION")[1] = ry;
}

// The gamma palette's table becomes the device's while a printer draws.
void igPrinterSetGamma(KWO_HEAPVAR *s, int on) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  if (!dev) return;
  // Cleared first, so that switching off, a missing palette and a bad table all leave the device
  // without a gamma table.
  dev->gammaLut = nullptr;
  if (!on) return;
  KWO_HEAPVAR *pal = KWO_ogObject(*og::ref(s, "GAMMA"));
  if (!pal) return;
  int32_t n = 0;
  UCHAR *lut = igPaletteGetLUT(pal, &n, 0);
  // The device is given the table only when it has exactly 256 entries. Otherwise a message
  // appears and printing goes on without gamma.
  if (n != 256 || !lut) {
    KWO_Message(KWO_M_GR2_PAT_BADARR, MSG_RET, "GAMMA Palette", "256");
    return;
  }
  // The device gets the palette's pointer rather than a copy made here. A call with on set to 0
  // takes it away again.
  dev->gammaLut = lut;
}

// The drawable on the held printer, the size properties and, for an object
// without a name, the printer's name as NAME.
int igPrinterAttachDrawable(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  if (!dist || !dev) return 0;
  int32_t max[4] = {0, 0, 0, 0};
  // The drawable takes the largest rectangle the device offers, so it follows the orientation and
  // quality set before this call.
  dist->GetMaxDrawableSize(dev, max);
  if (!dist->CreateDrawable(dev, max, 0, 0, nullptr, action, errstate)) return 0;
  // Needs the new drawable, whose rectangle it reads.
  igPrinterUpdateDims(s);
  // An object with this colour model must have a palette before anything is drawn.
  if (*og::lng(s, "COLORMODEL") == 1) igSrcDestEnsurePalette(s);
  auto *name = static_cast<KWO_STRING *>(KWO_ogTag(s, "NAME"));
  // A name given by the user stays. The printer's name fills in only when NAME is empty.
  const char *cur = KWO_ogText(name);
  if (!cur || !*cur) KWO_ogStoreText(name, printer_name(s).c_str());
  return 1;
}

// Makes the device and gives it the settings stored in the object, so a restored object prints
// with its saved orientation and number of copies. Returns 0 when the device or the drawable
// cannot be made.
int igPrinterCreateDevice(KWO_HEAPVAR *s, int skip_drawable, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!igSrcDestCreateDevice(s, kDevice, action, errstate)) return 0;
  const int32_t land = (*og::lng(s, "PRINTERFLAGS") & kLandscapeBit) ? 1 : 0;
  // The orientation goes in before the drawable is made, because it decides the shape of the page.
  device_set(s, KWO_PRT_LANDSCAPE, &land);
  igPrinterUpdateDims(s);
  const int16_t copies = static_cast<int16_t>(*og::lng(s, "NCOPIES"));
  device_set(s, KWO_PRT_COPIES, &copies);
  // With skip_drawable set, the caller gets a configured device and can attach the drawable later.
  return skip_drawable ? 1 : igPrinterAttachDrawable(s, action, errstate);
}

void igPrinterDestroyDevice(KWO_HEAPVAR *s, int action) {
  // A restored object that was not used in this session has no drawable to destroy, only the saved
  // fields.
  if (!(s->flags & KWO_HV_RESTORED))
    if (DIST *dist = igSrcDestDist(s)) dist->DestroyDrawable(igSrcDestDev(s), 0, nullptr);
  igSrcDestDestroyDevice(s, action);
}

namespace {

bool in_init(KWO_OG_CALL *call) { return (call->mask & KWO_OG_INIT) != 0; }

// Any nonzero value means landscape. The device is told first, then the sizes are read again
// because the page has turned, and the bit is kept for a later device. Outside INIT the source
// caches are purged as well.
int set_landscape(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const int32_t on = og::long64_of(v) != 0 ? 1 : 0;
  device_set(s, KWO_PRT_LANDSCAPE, &on);
  igPrinterUpdateDims(s);
  KWO_LONG *f = og::lng(s, "PRINTERFLAGS");
  *f = on ? (*f | kLandscapeBit) : (*f & ~kLandscapeBit);
  if (!in_init(call)) igSrcDestCachePurge(s);
  return 1;
}
int set_copies(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  const KWO_LONG64 n = og::long64_of(v);
  // The device takes a 16-bit count, so the value is limited to 1 through 32767 before the cast: 0
  // becomes 1 and 40000 becomes 32767. NCOPIES stores the limited value.
  const int16_t c = static_cast<int16_t>(n < 1 ? 1 : n > 32767 ? 32767 : n);
  device_set(s, KWO_PRT_COPIES, &c);
  *og::lng(s, "NCOPIES") = c;
  return 1;
}
int set_quality(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const KWO_LONG64 q = og::long64_of(v);
  // Any value reaches the device: one it does not know prints in draft.
  const int32_t value = q > 3 || q < 0 ? 0 : static_cast<int32_t>(q);
  device_set(s, KWO_PRT_QUALITY, &value);
  igPrinterUpdateDims(s);  // the page has another number of pixels
  // The refusal comes after the device has been set. A value of 7 switches it to 0 and is then
  // reported as bad.
  if (q > 3) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, "QUALITY");
    return 0;
  }
  return 1;
}
int set_gamma(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // Anything but a scalar object reference counts as no palette and clears GAMMA.
  const KWO_HVID id = v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? v->value.hvid : 0;
  // Only an existing object of another class is refused. An id that no longer names an object
  // passes this test and is left to KWO_ogLive below.
  if (id && KWO_ogObject(id) && !KWO_ogIsA(id, "KWOGRPALETTE")) {
    og_gr::refuse(call, KWO_M_NOTCLASS, "GAMMA", "KWOgrPalette");
    return 0;
  }
  KWO_ogSetRef(og::ref(s, "GAMMA"), KWO_ogLive(id, nullptr));
  return 1;
}

// Factor from device pixels into UNITS along an axis.
double unit_factor(KWO_HEAPVAR *s, int axis) {
  // Thousandths of a centimetre per pixel, so dividing by 2540 gives inches per pixel and by 1000
  // centimetres. At 300 pixels per inch the value is about 8.467, and 2550 pixels come out as 8.5
  // inches.
  const double res = dbl(s, "RESOLUTION")[axis];
  switch (*og::lng(s, "UNITS")) {
    case 1:
      return res / 2540.0;
    case 2:
      return res / 1000.0;
    case 3: {
      const float cd = flt(s, "CLIENTDIMENSIONS")[axis];
      // Normalized units: the full width or height becomes 1. An empty drawable gives 0 instead of
      // a division by zero.
      return cd > 0 ? 1.0 / cd : 0.0;
    }
    default:
      return 1.0;
  }
}
// Computed from the pixel size at each call, so the answer follows UNITS, the orientation and the
// quality without being stored.
KWO_VARIABLE *get_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const float *cd = flt(s, "CLIENTDIMENSIONS");
  const float v[2] = {static_cast<float>(cd[0] * unit_factor(s, 0)), static_cast<float>(cd[1] * unit_factor(s, 1))};
  return vector_of(TYP_FLOAT, v, 2);
}
KWO_VARIABLE *get_offsets(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // The first two numbers of the drawable's rectangle are its origin. They stay 0 without a
  // device.
  int32_t r[4] = {0, 0, 0, 0};
  if (DIST *dist = igSrcDestDist(s)) dist->GetDrawableRect(igSrcDestDev(s), r);
  const float v[2] = {static_cast<float>(r[0] * unit_factor(s, 0)), static_cast<float>(r[1] * unit_factor(s, 1))};
  return vector_of(TYP_FLOAT, v, 2);
}
KWO_VARIABLE *get_landscape(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_LONG *f = og::lng(s, "PRINTERFLAGS");
  int32_t on = 0;
  // The device's own answer replaces the stored bit. If it gives none, the bit from the last
  // setting is returned.
  if (device_int(s, KWO_PRT_LANDSCAPE, &on)) *f = on ? (*f | kLandscapeBit) : (*f & ~kLandscapeBit);
  return KWO_GettmpLong((*f & kLandscapeBit) ? 1 : 0);
}
KWO_VARIABLE *get_printer_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(printer_name(s).c_str());
}
// Asks the device and stores the answer in NCOPIES. Without an answer the number falls back to 1.
KWO_VARIABLE *get_copies(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  int32_t n = 0;
  *og::lng(s, "NCOPIES") = device_int(s, KWO_PRT_COPIES, &n) ? n : 1;
  return KWO_GettmpLong(*og::lng(s, "NCOPIES"));
}
KWO_VARIABLE *get_quality(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  int32_t q = 0;
  device_int(s, KWO_PRT_QUALITY, &q);
  return KWO_GettmpLong(q);
}
KWO_VARIABLE *get_units(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*og::lng(s, "UNITS")); }
KWO_VARIABLE *get_gamma(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, "GAMMA"), nullptr));
}

// In the order they are applied.
const KWO_OG_PROP g_props[] = {{"UNITS", 7, og::set_units, get_units},
                               {"LANDSCAPE", 7, set_landscape, get_landscape},
                               {"N_COPIES", 7, set_copies, get_copies},
                               {"PRINT_QUALITY", 7, set_quality, get_quality},
                               {"GAMMA", 7, set_gamma, get_gamma},
                               {"DIMENSIONS", KWO_OG_GET, nullptr, get_dimensions},
                               {"OFFSETS", KWO_OG_GET, nullptr, get_offsets},
                               {"PRINTER_NAME", KWO_OG_GET, nullptr, get_printer_name},
                               {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"COLOR_MODEL",  "COMPONENT_VERSION", "DIMENSIONS",   "FONT_SCALE", "GAMMA",
                                  "GRAPHICS_TREE", "LANDSCAPE",        "LINE_QUALITY", "NAME",       "N_COLORS",
                                  "N_COPIES",     "PALETTE",           "PRINTER_NAME", "PRINT_QUALITY",
                                  "QUALITY",      "RESOLUTION",        "UNITS",        nullptr};
// These entries have no callbacks, since printer_draw reads the values itself.
const KWO_OG_PROP g_draw_props[] = {{"VECTOR", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_SORTING", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_TEXT_RENDER_METHOD", KWO_OG_INIT, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};

// Runs the setters of g_props in table order, then the shared destination properties. During INIT
// the shared ones are skipped because igSrcDestInit has already been given the call. With
// MSG_SUPPRESS an error stays recorded in the call, so that the caller can clean up before raising
// it.
void set_properties(KWO_HEAPVAR *s, KWO_OG_CALL *call, bool init, int action) {
  KWO_ogApply(call, s, g_props);
  if (!init) igSrcDestSetProperty(s, call, 0, MSG_SUPPRESS);
  if (call->error && action != MSG_SUPPRESS) KWO_ogRaise(call, action);
}

// A restored object gets its device at its first method; false when that
// failed (the method then ends quietly).
bool ready(KWO_HEAPVAR *s) {
  // An object that was not restored is ready if it has a device. This function makes none for it.
  if (!(s->flags & KWO_HV_RESTORED)) return igSrcDestDev(s) != nullptr;
  return igPrinterCreateDevice(s, 0, MSG_INFO, nullptr) != 0;
}

KWO_VARIABLE *printer_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_MSG_ERRSTATE es{};
  // Messages are held back so that the most specific cause can be raised: a bad keyword first,
  // then the device's saved error, and the general message when neither is known.
  if (!igSrcDestInit(self, &call, kDevice, MSG_SUPPRESS, &es)) {
    if (call.error) KWO_ogRaise(&call, MSG_LONGJMP);
    if (es.code) KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
    KWO_Message(KWO_M_GR2_BADSRCDEST, MSG_LONGJMP, kDevice);
  }
  *og::i16(self, "KWOGRPRINTERVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::lng(self, "PRINTERFLAGS") = 0;
  *og::lng(self, "NCOPIES") = 1;
  *og::lng(self, "UNITS") = 0;
  *og::ref(self, "GAMMA") = 0;
  // Gives up the references and the device of an object that could not be completed. Its own
  // messages are suppressed, so that the error which led here is the one reported.
  auto fail = [&]() {
    KWO_ogSetRef(og::ref(self, "GAMMA"), 0);
    KWO_ogSetRef(og::ref(self, "GRAPHICS_TREE"), 0);
    igPrinterDestroyDevice(self, MSG_SUPPRESS);
  };
  try {
    // The properties come before the drawable, because orientation and quality change the size of
    // the page it is made for.
    set_properties(self, &call, true, MSG_SUPPRESS);
  } catch (...) {
    fail();
    throw;
  }
  if (call.error) {
    // Must run before KWO_ogRaise, which does not return with this action.
    fail();
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  KWO_MSG_ERRSTATE attach{};
  if (!igPrinterAttachDrawable(self, MSG_SUPPRESS, &attach)) {
    fail();
    // The device's own reason is preferred. The message about the default printer is raised when
    // it left none.
    if (attach.code) KWO_MessageThrowErrstate(MSG_LONGJMP, &attach);
    KWO_Message(KWO_M_GR2_PRT_NODFLT, MSG_LONGJMP);
  }
  return KWO_GettmpLong(1);
}

void printer_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // The reference to the palette is dropped here, where the object ends. The device and its
  // drawable follow.
  KWO_ogSetRef(og::ref(self, "GAMMA"), 0);
  igPrinterDestroyDevice(self, MSG_LONGJMP);
}

void printer_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  // When no device can be made, the method ends here and no property is answered.
  if (!ready(self)) return;
  KWO_ogAnswer(&call, self, g_props);
  igSrcDestGetProperty(self, &call, MSG_LONGJMP);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void printer_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  if (!ready(self)) return;
  set_properties(self, &call, false, MSG_LONGJMP);
}

KWO_VARIABLE *printer_restore(int, KWO_VARIABLE *argv[], char *) {
  // Uses the same path as ready, but reports failure to the caller as 0.
  return KWO_GettmpLong(igPrinterCreateDevice(KWO_ogSelf(argv[0]), 0, MSG_RET, nullptr));
}

void printer_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_draw_table, argc, argv, argk, KWO_OG_INIT, plain);
  if (!ready(self)) return;
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // Absent or undefined keywords take the default. VECTOR defaults to 0, so a plain DRAW prints in
  // bands.
  auto kw = [&](const char *k, KWO_LONG64 dflt) {
    KWO_VARIABLE *v = KWO_ogKw(&call, k);
    return v && v->type != TYP_UNDEFINED ? og::long64_of(v) : dflt;
  };
  KWO_VARIABLE *args[2] = {argv[0], n > 1 ? plain[1] : nullptr};
  const int nargs = n > 1 ? 2 : 1;
  dev->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_POSTSCRIPT);
  const KWO_LONG64 given = kw("VECT_SORTING", 1);
  // A value outside 0 to 2 is treated as 1: 2 stays 2, while 5 becomes 1.
  const int sorting = given >= 0 && given <= 2 ? static_cast<int>(given) : 1;
  if (kw("VECTOR", 0) == 0) {
    dev->flags |= KWO_DS_BANDED;
    // The capture flag is normally off here, so the sizes are those of the full device pixels in
    // which the bands are drawn.
    igPrinterUpdateDims(self);
    igSrcDestBaseDraw(nargs, args);
    return;
  }
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_BANDED);
  dev->flags |= KWO_DS_FEEDBACK;
  uint32_t o = dev->vectorOptions & ~static_cast<uint32_t>(0x2F);
  if (kw("VECT_TEXT_RENDER_METHOD", 0) != 0) o |= KWO_VEC_TEXT_GEOMETRY;
  // At most one of the two sorting options is set, and with VECT_SORTING=0 neither is.
  if (sorting == 1) o |= KWO_VEC_SORT;
  if (sorting == 2) o |= KWO_VEC_SORT2;
  dev->vectorOptions = o;
  // Puts the device back to banded printing on each way out: a normal end, an early return or an
  // exception. The page stays null until its graphics state has been saved, so GRestore is called
  // only when there is a GSave to match.
  struct Reset {
    KWO_HEAPVAR *self;
    KWO_DS_CONTEXT *dev;
    HPDF_Page page = nullptr;
    ~Reset() {
      if (page) HPDF_Page_GRestore(page);
      dev->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
      dev->flags |= KWO_DS_BANDED;
      dev->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_PDF | KWO_VEC_POSTSCRIPT);
      dev->vectorDocument = nullptr;
      // Last, after the capture flag is cleared, because that flag decides whether the sizes are
      // scaled.
      igPrinterUpdateDims(self);
    }
  } reset{self, dev};
  // The flag is now set, so the scene is laid out in captured pixels.
  igPrinterUpdateDims(self);
  double k = 1;
  if (KWO_DsPrinterPostScript(dev)) {
    // The EPS page writer's text, placed on the page when the draw got through.
    if (!KWO_DsPrinterPsPageBegin(dev, &k)) return;
    // The destructor ends the page on every path. keep stays 0 until the draw has returned, so an
    // exception passes 0 and a finished draw passes 1. Being declared after reset, this object is
    // destroyed first, while the device is still in its capture state.
    struct PsPage {
      KWO_DS_CONTEXT *dev;
      double k;
      int keep = 0;
      ~PsPage() { KWO_DsPrinterPsPageEnd(dev, k, keep); }
    } ps{dev, k};
    igSrcDestBaseDraw(nargs, args);
    ps.keep = 1;
    return;
  }
  // The device owns the document and supplies the scale k with it. This function borrows the
  // current page and frees nothing.
  auto doc = static_cast<HPDF_Doc>(KWO_DsPrinterVectorPage(dev, &k));
  HPDF_Page page = doc ? HPDF_GetCurrentPage(doc) : nullptr;
  if (!page) return;  // the device reported why
  dev->vectorOptions |= KWO_VEC_PDF;
  dev->vectorDocument = doc;
  HPDF_Page_GSave(page);
  // Set only after GSave, so that the destructor restores a state that was really saved.
  reset.page = page;
  // Scales captured coordinates evenly onto the page. With k at 0.24, for example, 2550 captured
  // pixels would span 612 points.
  HPDF_Page_Concat(page, static_cast<HPDF_REAL>(k), 0, 0, static_cast<HPDF_REAL>(k), 0, 0);
  igSrcDestBaseDraw(nargs, args);
}

void printer_newpage(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!ready(self)) return;
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  // Page control is not among the ordinary device calls, so it goes through the printer's
  // extension table. The cast relies on the object's device being the PRINTER one, which kDevice
  // ensures.
  static_cast<KWO_DS_PRINTEXT *>(dev->dist->extension)->NewPage(dev);
}

void printer_newdocument(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!ready(self)) return;
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  // Ends the document the device holds open. The source caches are purged afterwards, so the next
  // draw does not reuse what was cached before.
  static_cast<KWO_DS_PRINTEXT *>(dev->dist->extension)->EndDocument(dev);
  igSrcDestCachePurge(self);
}

// Does not return, which lets the functions below that should yield a variable go without a return
// statement.
[[noreturn]] void refuse(const char *what) { igDestRefuse(what, kClass); }
void printer_erase(int, KWO_VARIABLE *[], char *) { refuse("Erase"); }
void printer_getdeviceinfo(int, KWO_VARIABLE *[], char *) { refuse("GetDeviceInfo"); }
KWO_VARIABLE *printer_pickdata(int, KWO_VARIABLE *[], char *) { refuse("PickData"); }
KWO_VARIABLE *printer_read(int, KWO_VARIABLE *[], char *) { refuse("Read"); }
KWO_VARIABLE *printer_select(int, KWO_VARIABLE *[], char *) { refuse("Select"); }

// The counts include the object itself: DRAW in the next table takes 1 or 2, the second being an
// optional picture to draw.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(printer_init), "KWOGRPRINTER::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(printer_pickdata), "KWOGRPRINTER::PICKDATA", 5, 5, OG_KW, nullptr},
    {OG_FN(printer_read), "KWOGRPRINTER::READ", 1, 1, 0, nullptr},
    {OG_FN(printer_restore), "KWOGRPRINTER::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(printer_select), "KWOGRPRINTER::SELECT", 3, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(printer_cleanup), "KWOGRPRINTER::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(printer_draw), "KWOGRPRINTER::DRAW", 1, 2, OG_KW, nullptr},
    {OG_FN(printer_erase), "KWOGRPRINTER::ERASE", 1, 1, OG_KW, nullptr},
    {OG_FN(printer_getdeviceinfo), "KWOGRPRINTER::GETDEVICEINFO", 1, 1, OG_KW, nullptr},
    {OG_FN(printer_getproperty), "KWOGRPRINTER::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(printer_newdocument), "KWOGRPRINTER::NEWDOCUMENT", 1, 1, 0, nullptr},
    {OG_FN(printer_newpage), "KWOGRPRINTER::NEWPAGE", 1, 1, 0, nullptr},
    {OG_FN(printer_setproperty), "KWOGRPRINTER::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

void og_printer_init() {
  // Merges the printer's own properties with the shared destination and component ones, so that
  // one keyword pass recognises them all.
  const KWO_OG_PROP *lists[] = {g_props, igSrcDestProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRPRINTER", lists, 3);
  og::register_table("KWOGRPRINTER", g_table);
  const KWO_OG_PROP *draw[] = {g_draw_props};
  g_draw_table = KWO_ogTableMake("KWOGRPRINTER", draw, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  // Hands the gamma function to the shared destination code, which can then switch the table on
  // and off without referring to the printer class.
  igSrcDestSetPrinterHook(igPrinterSetGamma);
}
