// KWOgrPDF: a destination that builds a multi-page PDF document. DRAW puts a
// scene on the current page as vectors (the draw captured and written by
// the PDF page writer) or as one picture read back from the BUFFER device;
// ADDPAGE starts a page, SAVE writes the file, CLEAR starts afresh.
#include <hpdf.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "kwo/ds_pdf.h"
#include "kwo/ds_vector.h"
#include "kwo/files.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "og_buffer.h"
#include "og_clipboard.h"
#include "og_util.h"

namespace {

// og_pdf_init fills these three tables once. DRAW and ADDPAGE have tables of their own because
// their keywords apply to one call. DIMENSIONS in the page table, for instance, is the size of a
// page, while the property of that name is the size of the destination.
KWO_OG_TABLE *g_table = nullptr, *g_page_table = nullptr, *g_draw_table = nullptr;
const char *const kDevice = "BUFFER";
// In thousandths of a centimetre per pixel, like the RESOLUTION field. 2540 / 35.2777... gives 72
// pixels per inch, so at this default one pixel is one PDF point.
constexpr double kDefaultResolution = 35.27777777777778;
// Unlike the other destinations, the size messages here name no routine.
constexpr int kNoName = KWO_MSG_ATTR_NONAME;

// The libHaru handle is kept in the object as a 64-bit integer, with 0 for no document. The object
// owns the document: new_document stores it and free_document releases it.
KWO_LONG64 *doc_field(KWO_HEAPVAR *s) { return static_cast<KWO_LONG64 *>(KWO_ogTag(s, "HPDFDOC")); }
HPDF_Doc doc_of(KWO_HEAPVAR *s) { return reinterpret_cast<HPDF_Doc>(static_cast<intptr_t>(*doc_field(s))); }
float *flt(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
// Stored as thousandths of a centimetre per pixel, 1000 times the value the RESOLUTION keyword
// takes and returns.
double *res_of(KWO_HEAPVAR *s) { return static_cast<double *>(KWO_ogTag(s, "RESOLUTION")); }
KWO_LONG *units_of(KWO_HEAPVAR *s) { return og::lng(s, "UNITS"); }

// Pixels per unit along an axis (0 pixels, 1 inches, 2 centimetres).
double pixels_per_unit(KWO_HEAPVAR *s, int unit, int axis) {
  // A stored resolution that is zero or negative falls back to the default, which also keeps the
  // divisions below away from zero.
  const double ps = res_of(s)[axis] > 0 ? res_of(s)[axis] : kDefaultResolution;
  // At the default resolution an inch is 72 pixels and a centimetre about 28.35. Any unit other
  // than 1 or 2 counts as pixels.
  return unit == 1 ? 2540.0 / ps : unit == 2 ? 1000.0 / ps : 1.0;
}
// Points per unit.
double points_per_unit(KWO_HEAPVAR *s, int unit, int axis) {
  // This has to be the same fallback as in pixels_per_unit, because the two values of ps must
  // cancel. An inch then gives 72 points and a centimetre about 28.35 at any resolution, and only
  // sizes in pixels depend on it.
  const double ps = res_of(s)[axis] > 0 ? res_of(s)[axis] : kDefaultResolution;
  return pixels_per_unit(s, unit, axis) * ps / 2540.0 * 72.0;
}

// A library error recorded by the last calls raises the core's message.
void check(KWO_HEAPVAR *s) { KWO_PdfCheck(doc_of(s), MSG_LONGJMP, nullptr); }

// Turns DIMENSIONS into whole pixels and reports the device's limits beside them without applying
// them, which is left to the callers. Without a device both limits are 0.
void pixel_size(KWO_HEAPVAR *s, int32_t px[2], int32_t max[2]) {
  int32_t m[4] = {0, 0, 0, 0};
  if (DIST *d = igSrcDestDist(s)) d->GetMaxDrawableSize(igSrcDestDev(s), m);
  max[0] = m[2];
  max[1] = m[3];
  for (int i = 0; i < 2; ++i) {
    // Adding 0.5 before truncating rounds to the nearest pixel, so 8 by 6 inches at 72 pixels per
    // inch gives 576 by 432.
    const double p = std::trunc(flt(s, "DIMENSIONS")[i] * pixels_per_unit(s, *units_of(s), i) + 0.5);
    // The range is enforced while the value is still a double, since converting one that does not
    // fit an int32_t is undefined. The result is at least one pixel.
    px[i] = p < 1 ? 1 : p > 2147483647.0 ? 2147483647 : static_cast<int32_t>(p);
  }
}

// CLIENTDIMENSIONS from the device; DIMENSIONS snapped to whole pixels.
void sync_from_device(KWO_HEAPVAR *s) {
  int32_t r[4];
  // The device is used without a null test, so callers must have checked it, as realize and
  // set_properties do.
  igSrcDestDist(s)->GetDrawableRect(igSrcDestDev(s), r);
  flt(s, "CLIENTDIMENSIONS")[0] = static_cast<float>(r[2]);
  flt(s, "CLIENTDIMENSIONS")[1] = static_cast<float>(r[3]);
  // Dividing the real pixel count by the same factor gives the size the device made. A width of
  // 8.01 inches at 72 pixels per inch becomes 577 pixels and is stored as about 8.014.
  for (int i = 0; i < 2; ++i)
    flt(s, "DIMENSIONS")[i] = static_cast<float>(r[2 + i] / pixels_per_unit(s, *units_of(s), i));
}

// The field is zeroed after the release, so a second call finds no document and does nothing.
void free_document(KWO_HEAPVAR *s) {
  if (HPDF_Doc d = doc_of(s)) HPDF_Free(d);
  *doc_field(s) = 0;
}

void new_document(KWO_HEAPVAR *s) {
  // The old document goes first, which leaves the field at 0 if making the new one fails.
  free_document(s);
  void *d = KWO_PdfNewDocument(MSG_LONGJMP);
  *doc_field(s) = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(d));
}

// The drawable of DIMENSIONS and a new empty document (INIT and RESTORE).
int realize(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // From here on the object counts as live in this session: ready does not build it again, and
  // teardown takes the branch that destroys the drawable and frees the document.
  s->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  if (!dist || !dev) return 0;
  int32_t px[2], max[2];
  pixel_size(s, px, max);
  for (int i = 0; i < 2; ++i)
    if (px[i] > max[i]) {
      // Too large a size is reported and cut to the limit on that axis. The drawable is still made
      // and the call goes on.
      KWO_Message(KWO_M_GR2_BADDESTDIM, MSG_RET | kNoName, "PDF", i, max[i]);
      px[i] = max[i];
    }
  const int32_t rect[4] = {0, 0, px[0], px[1]};
  if (!dist->CreateDrawable(dev, rect, 0, 0, nullptr, action, errstate)) return 0;
  // Must follow CreateDrawable, because it reads the drawable's rectangle back into the size
  // properties.
  sync_from_device(s);
  dist->SetResolution(dev, res_of(s)[0], res_of(s)[1]);
  // Last, so that a failed drawable leaves no document behind. It frees whatever handle the field
  // holds, so a restored object must have passed through forget_saved_document before it gets
  // here.
  new_document(s);
  return 1;
}

// Reads a pair of numbers. A scalar serves both axes, an array needs at least two elements and any
// further ones are ignored: 0.05 gives 0.05 and 0.05, while the one-element array [0.05] returns
// false and leaves out untouched.
bool two(KWO_VARIABLE *v, double out[2]) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  // The conversion can hand back v itself, which belongs to the caller, so the guard takes charge
  // of the result only when it is a different variable.
  og::Tmp g(d != v ? d : nullptr);
  if (!(d->flags & VAR_ARRAY) || d->value.arr->n_elts < 2) {
    if (d->flags & VAR_ARRAY) return false;
    out[0] = out[1] = d->value.d;
    return true;
  }
  const auto *p = reinterpret_cast<const double *>(d->value.arr->data);
  out[0] = p[0];
  out[1] = p[1];
  return true;
}

// The document information keywords. INIT and SETPROPERTY both walk this list, and info_type maps
// each name to libHaru's constant.
const char *const kInfo[][2] = {{"AUTHOR", nullptr}, {"CREATOR", nullptr}, {"TITLE", nullptr},
                                {"SUBJECT", nullptr}, {"KEYWORDS", nullptr}};
// Whatever matches none of the four names is taken as KEYWORDS, so a new entry in kInfo needs a
// test here too.
HPDF_InfoType info_type(const char *kw) {
  if (!std::strcmp(kw, "AUTHOR")) return HPDF_INFO_AUTHOR;
  if (!std::strcmp(kw, "CREATOR")) return HPDF_INFO_CREATOR;
  if (!std::strcmp(kw, "TITLE")) return HPDF_INFO_TITLE;
  if (!std::strcmp(kw, "SUBJECT")) return HPDF_INFO_SUBJECT;
  return HPDF_INFO_KEYWORDS;
}

// Applies the keywords in a fixed order: RESOLUTION and UNITS come before LOCATION and DIMENSIONS,
// so that sizes given in the same call are read in the new units. Bad values are recorded in the
// call and raised at the end, after the valid ones have taken effect. With init set, the resizing,
// the shared properties and the raising are left to pdf_init.
void set_properties(KWO_HEAPVAR *s, KWO_OG_CALL *call, bool init, int action) {
  DIST *dist = igSrcDestDist(s);
  KWO_DS_CONTEXT *dev = igSrcDestDev(s);
  bool resize = false;
  if (KWO_VARIABLE *v = KWO_ogKw(call, "RESOLUTION")) {
    double r[2];
    // Written as !(r > 0) rather than r <= 0 so that a NaN is refused as well.
    if (!two(v, r) || !(r[0] > 0) || !(r[1] > 0) || !std::isfinite(r[0]) || !std::isfinite(r[1])) {
      igDestRecord(call, kNoName, KWO_M_GR2_ZEROSCENE);
    } else if (r[0] * 1000 != res_of(s)[0] || r[1] * 1000 != res_of(s)[1]) {
      res_of(s)[0] = r[0] * 1000;
      res_of(s)[1] = r[1] * 1000;
      if (dist && dev) {
        dist->SetResolution(dev, res_of(s)[0], res_of(s)[1]);
        igSrcDestCachePurge(s);
      }
      // A size in inches or centimetres covers another number of pixels at the new resolution, so
      // the drawable has to be fitted again.
      resize = true;
    }
  }
  if (KWO_VARIABLE *v = KWO_ogKw(call, "UNITS")) {
    const KWO_LONG64 u = og::long64_of(v);
    if (u < 0 || u > 2) {
      KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, "UNITS");
    } else if (u != *units_of(s)) {
      for (int i = 0; i < 2; ++i) {
        // Keeps the physical size while the unit changes: 8 inches at 72 pixels per inch become 8
        // * 72 / 28.35, or 20.32 centimetres. It reads the old unit, so UNITS may be stored only
        // after this loop.
        const double f = pixels_per_unit(s, *units_of(s), i) / pixels_per_unit(s, static_cast<int>(u), i);
        flt(s, "DIMENSIONS")[i] = static_cast<float>(flt(s, "DIMENSIONS")[i] * f);
        flt(s, "LOCATION")[i] = static_cast<float>(flt(s, "LOCATION")[i] * f);
      }
      *units_of(s) = static_cast<KWO_LONG>(u);
      resize = true;
    }
  }
  if (KWO_VARIABLE *v = KWO_ogKw(call, "LOCATION")) {
    double l[2];
    if (two(v, l)) {
      flt(s, "LOCATION")[0] = static_cast<float>(l[0]);
      flt(s, "LOCATION")[1] = static_cast<float>(l[1]);
    }
  }
  if (KWO_VARIABLE *v = KWO_ogKw(call, "DIMENSIONS")) {
    double d[2];
    // The upper bound keeps the values inside the range of the float fields. Beyond it the cast
    // below could not hold them.
    if (!two(v, d) || !(d[0] > 0) || !(d[1] > 0) || !(d[0] < 3e38) || !(d[1] < 3e38)) {
      igDestRecord(call, kNoName, KWO_M_GR2_ZEROSCENE);
    } else {
      flt(s, "DIMENSIONS")[0] = static_cast<float>(d[0]);
      flt(s, "DIMENSIONS")[1] = static_cast<float>(d[1]);
      resize = true;
    }
  }
  // One resize serves all the keywords above. During INIT there is no drawable yet, and realize
  // will make it from the final values.
  if (resize && !init && dist && dev) {
    int32_t px[2], max[2];
    pixel_size(s, px, max);
    igDestResizeRecorded(s, call, "PDF", px, max, kNoName);
    // The device may have settled on another size than the one asked for, so the properties are
    // read back from it.
    sync_from_device(s);
  }
  // INIT arrives here before its document exists and skips this part. pdf_init sets the
  // information itself once realize has made the document.
  if (HPDF_Doc d = doc_of(s))
    for (const auto &k : kInfo)
      if (KWO_VARIABLE *v = KWO_ogKw(call, k[0])) {
        // A value that is not a scalar string is stored as empty text.
        const char *text = v->type == TYP_STRING && !(v->flags & VAR_ARRAY) ? KWO_VarGetString(v) : "";
        HPDF_SetInfoAttr(d, info_type(k[0]), text ? text : "");
        check(s);
      }
  if (!init) {
    igSrcDestSetProperty(s, call, 0, action);
    KWO_ogRaise(call, action);
  }
}

// The size of T must be the element size of the given type, because the values are copied as raw
// bytes.
template <typename T> KWO_VARIABLE *vector_of(int type, const T *values, int n) {
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(type, n, 0, &out);
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}
KWO_VARIABLE *get_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, flt(s, "DIMENSIONS"), 2);
}
KWO_VARIABLE *get_location(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, flt(s, "LOCATION"), 2);
}
KWO_VARIABLE *get_units(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*units_of(s)); }
KWO_VARIABLE *get_resolution(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // Undoes the factor of 1000 applied when the keyword was stored.
  const double v[2] = {res_of(s)[0] / 1000.0, res_of(s)[1] / 1000.0};
  return vector_of(TYP_DOUBLE, v, 2);
}
KWO_VARIABLE *get_screen(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  int32_t m[4] = {0, 0, 0, 0};
  if (DIST *d = igSrcDestDist(s)) d->GetMaxDrawableSize(igSrcDestDev(s), m);
  const float v[2] = {static_cast<float>(m[2]), static_cast<float>(m[3])};
  return vector_of(TYP_FLOAT, v, 2);
}
// Answers empty text when there is no document or the entry was not set. The library's error state
// is cleared afterwards, so that a later check does not raise an error left by this query.
KWO_VARIABLE *info(KWO_HEAPVAR *s, const char *kw) {
  HPDF_Doc d = doc_of(s);
  const char *t = d ? HPDF_GetInfoAttr(d, info_type(kw)) : nullptr;
  if (d) HPDF_ResetError(d);
  KWO_PdfCheck(d, MSG_SUPPRESS, nullptr);
  return KWO_StrToSTRING(t ? t : "");
}
KWO_VARIABLE *get_author(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return info(s, "AUTHOR"); }
KWO_VARIABLE *get_creator(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return info(s, "CREATOR"); }
KWO_VARIABLE *get_title(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return info(s, "TITLE"); }
KWO_VARIABLE *get_subject(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return info(s, "SUBJECT"); }
KWO_VARIABLE *get_keywords(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return info(s, "KEYWORDS"); }

// The setters are null because set_properties handles these keywords by hand, where their order
// matters. The getters are called through KWO_ogAnswer.
const KWO_OG_PROP g_props[] = {{"RESOLUTION", 7, nullptr, get_resolution},
                               {"UNITS", 7, nullptr, get_units},
                               {"LOCATION", 7, nullptr, get_location},
                               {"DIMENSIONS", 7, nullptr, get_dimensions},
                               {"AUTHOR", 7, nullptr, get_author},
                               {"CREATOR", 7, nullptr, get_creator},
                               {"TITLE", 7, nullptr, get_title},
                               {"SUBJECT", 7, nullptr, get_subject},
                               {"KEYWORDS", 7, nullptr, get_keywords},
                               {"SCREEN_DIMENSIONS", KWO_OG_GET, nullptr, get_screen},
                               {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"AUTHOR",   "COLOR_MODEL", "CREATOR",    "DIMENSIONS", "FONT_SCALE",
                                  "GRAPHICS_TREE", "KEYWORDS", "LINE_QUALITY", "LOCATION", "NAME",
                                  "N_COLORS", "PALETTE",     "QUALITY",    "RESOLUTION", "SCREEN_DIMENSIONS",
                                  "SUBJECT",  "TITLE",       "UNITS",      nullptr};
const KWO_OG_PROP g_page_props[] = {{"DIMENSIONS", KWO_OG_INIT, nullptr, nullptr},
                                    {"LANDSCAPE", KWO_OG_INIT, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_draw_props[] = {{"VECTOR", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_SHADING", KWO_OG_INIT, nullptr, nullptr},
                                    {"VECT_SORTING", KWO_OG_INIT, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};

// A restored object's handle names a document of another session.
void forget_saved_document(KWO_HEAPVAR *s) {
  if (s->flags & KWO_HV_RESTORED) *doc_field(s) = 0;
}

// Called by the methods that work on the document or the device. A restored object gets both at
// the first such call, and for a live one this returns at once. Failure raises an error, so
// callers can go on without testing a result.
void ready(KWO_HEAPVAR *s) {
  if (!(s->flags & KWO_HV_RESTORED)) return;
  forget_saved_document(s);
  if (!igSrcDestCreateDevice(s, kDevice, MSG_LONGJMP, nullptr) || !realize(s, MSG_LONGJMP, nullptr))
    KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
}

// Releases in the reverse of the order of creation: the drawable and the document, then the device
// they were made with.
void teardown(KWO_HEAPVAR *s) {
  if (s->flags & KWO_HV_RESTORED) {
    *doc_field(s) = 0;  // never made in this session
  } else {
    if (DIST *dist = igSrcDestDist(s)) dist->DestroyDrawable(igSrcDestDev(s), 0, nullptr);
    free_document(s);
  }
  igSrcDestDestroyDevice(s, MSG_LONGJMP);
}

KWO_VARIABLE *pdf_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  *og::i16(self, "KWOGRCLIPBOARDVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  if (!igSrcDestInit(self, &call, kDevice, MSG_LONGJMP, nullptr)) return KWO_GettmpLong(0);
  *units_of(self) = 1;
  // The defaults are stored before the keywords are applied, so that a change of UNITS has
  // something to convert. INIT with only UNITS=2 turns 8 by 6 inches into 20.32 by 15.24
  // centimetres.
  res_of(self)[0] = res_of(self)[1] = kDefaultResolution;
  flt(self, "DIMENSIONS")[0] = 8;
  flt(self, "DIMENSIONS")[1] = 6;
  flt(self, "LOCATION")[0] = 0.25f;
  flt(self, "LOCATION")[1] = 2.5f;
  try {
    set_properties(self, &call, true, MSG_SUPPRESS);
    if (!call.error) {
      KWO_MSG_ERRSTATE es{};
      if (!realize(self, MSG_SUPPRESS, &es)) {
        // The error is kept rather than raised here, so that the cleanup below can run first.
        call.errstate = es;
        call.error = 1;
      } else {
        // Information given to INIT reaches the new document.
        for (const auto &k : kInfo)
          if (KWO_VARIABLE *v = KWO_ogKw(&call, k[0])) {
            const char *text = v->type == TYP_STRING && !(v->flags & VAR_ARRAY) ? KWO_VarGetString(v) : "";
            HPDF_SetInfoAttr(doc_of(self), info_type(k[0]), text ? text : "");
          }
        check(self);
        igSrcDestSetProperty(self, &call, 1, MSG_SUPPRESS);
      }
    }
  } catch (...) {
    // An exception from any step above leaves a half-built object. The reference and the device
    // are given up before the exception travels on.
    KWO_ogSetRef(og::ref(self, "GRAPHICS_TREE"), 0);
    teardown(self);
    throw;
  }
  if (call.error) {
    // The same cleanup for recorded errors. It has to come before KWO_ogRaise, which does not
    // return here.
    KWO_ogSetRef(og::ref(self, "GRAPHICS_TREE"), 0);
    teardown(self);
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  return KWO_GettmpLong(1);
}

void pdf_cleanup(int, KWO_VARIABLE *argv[], char *) { teardown(KWO_ogSelf(argv[0])); }

void pdf_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  // The device must exist before the getters run, since SCREEN_DIMENSIONS asks it and the
  // information keywords read the document.
  ready(self);
  KWO_ogAnswer(&call, self, g_props);
  igSrcDestGetProperty(self, &call, MSG_LONGJMP);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void pdf_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  ready(self);
  set_properties(self, &call, false, MSG_LONGJMP);
}

// Does the work of ready at once, but reports failure by returning 0 instead of raising an error.
KWO_VARIABLE *pdf_restore(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  forget_saved_document(self);
  if (!igSrcDestCreateDevice(self, kDevice, MSG_RET, nullptr)) return KWO_GettmpLong(0);
  return KWO_GettmpLong(realize(self, MSG_RET, nullptr));
}

void pdf_addpage(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_page_table, argc, argv, argk, KWO_OG_INIT, plain);
  ready(self);
  HPDF_Doc d = doc_of(self);
  // The page size in points when DIMENSIONS is missing or refused: 8.5 by 11 inches at 72 points
  // per inch.
  double w = 612, h = 792;
  if (KWO_VARIABLE *v = KWO_ogKw(&call, "DIMENSIONS")) {
    double dm[2];
    if (!two(v, dm) || !(dm[0] > 0) || !(dm[1] > 0)) {
      KWO_Message(KWO_M_GR2_ZEROSCENE, MSG_RET | kNoName);
    } else {
      const int u = static_cast<int>(*units_of(self));
      // Page sizes use the destination's UNITS. In centimetres, 21 by 29.7 becomes about 595 by
      // 842 points.
      w = dm[0] * points_per_unit(self, u, 0);
      h = dm[1] * points_per_unit(self, u, 1);
    }
  }
  HPDF_Page page = d ? HPDF_AddPage(d) : nullptr;
  if (!page) {
    // The library's own error is dealt with silently, so that the user sees the general message
    // raised next.
    KWO_PdfCheck(d, MSG_SUPPRESS, nullptr);
    KWO_Message(KWO_M_PDF_NEWFAIL, MSG_LONGJMP);
  }
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(w));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(h));
  // The width and height stay as given and only the page's rotation is set. DRAW looks at that
  // rotation and turns its content to match.
  if (KWO_ogKwSet(&call, "LANDSCAPE")) HPDF_Page_SetRotate(page, 90);
  // Each page starts with its own graphics state, so the line settings are made here. They lie
  // outside the save and restore pairs in DRAW and so hold for every draw on the page.
  HPDF_Page_SetMiterLimit(page, 2.613f);
  HPDF_Page_SetLineJoin(page, HPDF_MITER_JOIN);
  HPDF_Page_SetLineCap(page, HPDF_BUTT_END);
  check(self);
}

void pdf_clear(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  if (HPDF_Doc d = doc_of(self)) {
    // Starts a new document on the same handle, so HPDFDOC stays valid. Its pages are gone, and
    // DRAW raises an error until ADDPAGE is called again.
    HPDF_NewDoc(d);
    check(self);
  }
}

void pdf_save(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  ready(self);
  const char *name = argv[1]->type == TYP_STRING && !(argv[1]->flags & VAR_ARRAY) ? KWO_VarGetString(argv[1]) : nullptr;
  if (!name) KWO_MessageVE_NOTSCALAR(argv[1], MSG_LONGJMP);
  char path[1025];
  std::snprintf(path, sizeof path, "%s", name);
  KWO_FilePathExpand(path, MSG_LONGJMP);
  // The document stays with the object after it is written, since nothing here frees it or clears
  // the handle.
  HPDF_SaveToFile(doc_of(self), path);
  check(self);
}

bool landscape(HPDF_Page page) {
  // A page without a Rotate entry gives null and counts as upright.
  auto *rot = static_cast<HPDF_Number>(HPDF_Dict_GetItem(page, "Rotate", HPDF_OCLASS_NUMBER));
  return rot && rot->value != 0;
}

void pdf_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_draw_table, argc, argv, argk, KWO_OG_INIT, plain);
  ready(self);
  HPDF_Doc d = doc_of(self);
  HPDF_Page page = d ? HPDF_GetCurrentPage(d) : nullptr;
  if (!page) KWO_Message(KWO_M_PDF_NOPAGES, MSG_LONGJMP);
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  // A keyword that is absent or passed as an undefined variable takes the default, so a plain DRAW
  // writes vectors with shading and sorting.
  auto kw = [&](const char *k, KWO_LONG64 dflt) {
    KWO_VARIABLE *v = KWO_ogKw(&call, k);
    return v && v->type != TYP_UNDEFINED ? og::long64_of(v) : dflt;
  };
  const int u = static_cast<int>(*units_of(self));
  const double kx = points_per_unit(self, u, 0), ky = points_per_unit(self, u, 1);
  const float *loc = flt(self, "LOCATION"), *dims = flt(self, "DIMENSIONS");
  const bool land = landscape(page);
  const HPDF_REAL pw = HPDF_Page_GetWidth(page);
  KWO_VARIABLE *args[2] = {argv[0], n > 1 ? plain[1] : nullptr};
  const int nargs = n > 1 ? 2 : 1;
  if (kw("VECTOR", 1) != 0) {
    // Options left by an earlier draw are cleared first, so this draw uses just those its own
    // keywords ask for.
    uint32_t o = dev->vectorOptions & ~static_cast<uint32_t>(KWO_VEC_POSTSCRIPT | KWO_VEC_SHADING | KWO_VEC_SORT |
                                                             KWO_VEC_SORT2);
    o |= KWO_VEC_PDF;
    if (kw("VECT_SHADING", 1) != 0) o |= KWO_VEC_SHADING;
    if (kw("VECT_SORTING", 1) != 0) o |= KWO_VEC_SORT;
    dev->vectorOptions = o;
    dev->flags |= KWO_DS_FEEDBACK;
    dev->vectorDocument = d;
    // Ends the capture however the draw finishes, also when it throws. Otherwise the device would
    // go on capturing into a document that may since have been freed.
    struct Reset {
      KWO_DS_CONTEXT *dev;
      HPDF_Page page;
      ~Reset() {
        HPDF_Page_GRestore(page);
        dev->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
        dev->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_PDF);
        dev->vectorDocument = nullptr;
      }
    };
    // Must come before the Reset object, whose destructor issues the matching GRestore.
    HPDF_Page_GSave(page);
    Reset reset{dev, page};
    // On a rotated page the content is turned a quarter counterclockwise, which cancels the
    // clockwise rotation of the page. With a width of 612 points and LOCATION 0.25, 2.5 inches,
    // the origin moves to 432, 18. On an upright page it moves to 18, 180.
    if (land)
      HPDF_Page_Concat(page, 0, 1, -1, 0, static_cast<HPDF_REAL>(pw - loc[1] * ky), static_cast<HPDF_REAL>(loc[0] * kx));
    else
      HPDF_Page_Concat(page, 1, 0, 0, 1, static_cast<HPDF_REAL>(loc[0] * kx), static_cast<HPDF_REAL>(loc[1] * ky));
    igSrcDestBaseDraw(nargs, args);
  } else {
    // The scene is first drawn into the buffer device. Only then are there pixels to read back and
    // turn into an image.
    igSrcDestBaseDraw(nargs, args);
    igReadBack rb;
    rb.label = "PDF image";
    igReadBackPicture(self, false, false, &rb);
    auto img = static_cast<HPDF_Image>(KWO_PdfFlipImage(d, static_cast<const UCHAR *>(rb.pixels), 5, rb.width, rb.height));
    check(self);
    // Turns the coordinate system alone. LOCATION is applied by the image call below, and the
    // corner lands where the vector branch puts it: 18, 180 becomes 612 - 180, 18.
    if (land) {
      HPDF_Page_GSave(page);
      HPDF_Page_Concat(page, 0, 1, -1, 0, pw, 0);
    }
    // The picture is stretched to DIMENSIONS, whatever its number of pixels: 8 by 6 inches fill
    // 576 by 432 points.
    HPDF_Page_DrawImage(page, img, static_cast<HPDF_REAL>(loc[0] * kx), static_cast<HPDF_REAL>(loc[1] * ky),
                        static_cast<HPDF_REAL>(dims[0] * kx), static_cast<HPDF_REAL>(dims[1] * ky));
    if (land) HPDF_Page_GRestore(page);
    check(self);
  }
}

// Marked noreturn, so the functions below that are declared to return a variable need no return
// statement.
[[noreturn]] void refuse(const char *what) { igDestRefuse(what, "KWOgrPDF"); }
void pdf_erase(int, KWO_VARIABLE *[], char *) { refuse("Erase"); }
KWO_VARIABLE *pdf_pickdata(int, KWO_VARIABLE *[], char *) { refuse("PickData"); }
KWO_VARIABLE *pdf_read(int, KWO_VARIABLE *[], char *) { refuse("Read"); }
KWO_VARIABLE *pdf_select(int, KWO_VARIABLE *[], char *) { refuse("Select"); }

// The two numbers are the least and the most arguments, with the object itself counted. SAVE in
// the next table therefore has 2, the object and the file name.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(pdf_init), "KWOGRPDF::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(pdf_pickdata), "KWOGRPDF::PICKDATA", 5, 5, OG_KW, nullptr},
    {OG_FN(pdf_read), "KWOGRPDF::READ", 1, 1, 0, nullptr},
    {OG_FN(pdf_restore), "KWOGRPDF::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(pdf_select), "KWOGRPDF::SELECT", 3, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(pdf_addpage), "KWOGRPDF::ADDPAGE", 1, 1, OG_KW, nullptr},
    {OG_FN(pdf_cleanup), "KWOGRPDF::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(pdf_clear), "KWOGRPDF::CLEAR", 1, 1, 0, nullptr},
    {OG_FN(pdf_draw), "KWOGRPDF::DRAW", 1, 2, OG_KW, nullptr},
    {OG_FN(pdf_erase), "KWOGRPDF::ERASE", 1, 1, OG_KW, nullptr},
    {OG_FN(pdf_getproperty), "KWOGRPDF::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pdf_save), "KWOGRPDF::SAVE", 2, 2, 0, nullptr},
    {OG_FN(pdf_setproperty), "KWOGRPDF::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

void og_pdf_init() {
  // The class's own properties, those shared by the destinations and the component ones go into a
  // single table, so one keyword pass recognises them all.
  const KWO_OG_PROP *lists[] = {g_props, igSrcDestProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRPDF", lists, 3);
  og::register_table("KWOGRPDF", g_table);
  const KWO_OG_PROP *page[] = {g_page_props};
  g_page_table = KWO_ogTableMake("KWOGRPDF", page, 1);
  const KWO_OG_PROP *draw[] = {g_draw_props};
  g_draw_table = KWO_ogTableMake("KWOGRPDF", draw, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
