// KWOgrBuffer: the destination drawing off screen through the BUFFER device.
// It keeps a drawable size in a chosen unit in step with the device, answers
// its picture as IMAGE_DATA and re-creates its device after a restore.
#include "og_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo/ds_services.h"
#include "kwo/ds_vector.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "og_clipboard.h"
#include "og_util.h"

using og::Tmp;

namespace {

// Filled by og_buffer_init. INIT, GETPROPERTY and SETPROPERTY pass it on as their keyword table,
// so registration has to run before any of these methods is called.
KWO_OG_TABLE *g_table = nullptr;
constexpr double kDefaultResolution = 35.27777777777778;  // 1/72 inch, in thousandths of a centimetre

// The clipboard destination is built like the buffer; these differ.
bool is_clipboard(KWO_HEAPVAR *s) { return KWO_ogIsA(s->id, "KWOGRCLIPBOARD") != 0; }

// The pointer leads into the object's own data, so assigning through it changes the property. The
// cast is unchecked: the tag must name a float field here and a double field in dbl.
float *flt(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
double *dbl(KWO_HEAPVAR *s, const char *tag) { return static_cast<double *>(KWO_ogTag(s, tag)); }
KWO_LONG *units_of(KWO_HEAPVAR *s) { return og::lng(s, "UNITS"); }
float *dims_of(KWO_HEAPVAR *s) { return flt(s, "DIMENSIONS"); }
double *res_of(KWO_HEAPVAR *s) { return dbl(s, "RESOLUTION"); }

// The device's largest drawable (0 x 0 without a device).
void max_drawable(KWO_HEAPVAR *s, int32_t out[4]) {
  // Width and height come back in out[2] and out[3]. The zeros written first are what a caller
  // sees when the object has no device.
  out[0] = out[1] = out[2] = out[3] = 0;
  DIST *d = igSrcDestDist(s);
  if (d) d->GetMaxDrawableSize(igSrcDestDev(s), out);
}

// Factors from unit `from` to unit `to` for both axes.
void unit_factors(KWO_HEAPVAR *s, int from, int to, double f[2]) {
  int32_t max[4];
  max_drawable(s, max);
  // RESOLUTION and the largest drawable both enter the scale, so factors computed before either
  // one changes are stale afterwards.
  f[0] = f[1] = 1.0;
  KWO_GraphUnitScale(from, to, res_of(s), static_cast<float>(max[2]), static_cast<float>(max[3]), &f[0], &f[1]);
}

// Pixels of DIMENSIONS: rounded (or truncated), at least one.
int32_t to_pixels(double v, bool round_half) {
  // With rounding 2.5 becomes 3; without it 2.9 becomes 2. A size of 0.3 truncates to 0 and is
  // lifted to 1 by the next test.
  const double p = std::trunc(round_half ? v + 0.5 : v);
  // Written as a negated comparison so that NaN, which fails every ordering test, also ends as one
  // pixel.
  if (!(p >= 1.0)) return 1;
  // The bound is tested before the cast because converting a double outside the int32_t range is
  // undefined.
  return p >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(p);
}

// Two doubles of a keyword's value (false when it has fewer elements).
bool two_doubles(KWO_VARIABLE *v, double out[2]) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  // The conversion may hand back v itself, which belongs to the caller; the guard holds just a
  // newly made value. Both numbers are copied out before it lets go.
  Tmp g(d != v ? d : nullptr);
  // A scalar is refused as well as a short array; elements past the second are ignored.
  if (!(d->flags & VAR_ARRAY) || d->value.arr->n_elts < 2) return false;
  const auto *p = reinterpret_cast<const double *>(d->value.arr->data);
  out[0] = p[0];
  out[1] = p[1];
  return true;
}

// The pixels of DIMENSIONS in the current unit, clamped to the device.
void pixel_size(KWO_HEAPVAR *s, int32_t px[2], int32_t max[2], bool round_half) {
  // Unit 0 is pixels, so these factors turn DIMENSIONS into device pixels. px may still exceed max
  // on return: the callers compare the two, because they report a clamped axis in different ways.
  double f[2];
  unit_factors(s, static_cast<int>(*units_of(s)), 0, f);
  int32_t m[4];
  max_drawable(s, m);
  max[0] = m[2];
  max[1] = m[3];
  for (int i = 0; i < 2; ++i) px[i] = to_pixels(static_cast<double>(dims_of(s)[i]) * f[i], round_half);
}

// CLIENTDIMENSIONS from the device, DIMENSIONS back from the pixels.
void sync_from_device(KWO_HEAPVAR *s) {
  // Needs a live device and drawable, which both callers make sure of first. Reading the rectangle
  // back makes DIMENSIONS report the size the device really has after rounding and clamping, not
  // the size asked for.
  int32_t r[4];
  igSrcDestDist(s)->GetDrawableRect(igSrcDestDev(s), r);
  float *cd = flt(s, "CLIENTDIMENSIONS");
  cd[0] = static_cast<float>(r[2]);
  cd[1] = static_cast<float>(r[3]);
  double f[2];
  unit_factors(s, 0, static_cast<int>(*units_of(s)), f);
  for (int i = 0; i < 2; ++i) dims_of(s)[i] = static_cast<float>(r[2 + i] * f[i]);
}

// A buffer made while !MAGIC has EMBED set is the embedding host's picture:
// !MAGIC names it and its size.
void tell_embedding_host(KWO_HEAPVAR *s) {
  KWO_SYSVAR *rec = KWO_SysvarLookupStr("!MAGIC");
  if (!rec || !rec->data || rec->variable.type != TYP_STRUCT) return;
  auto *base = static_cast<UCHAR *>(rec->data);
  // Finds a field by tag name through the structure definition, so the order of the fields in
  // !MAGIC does not matter. A missing tag raises an error.
  auto field = [&](const char *tag) {
    return reinterpret_cast<KWO_LONG *>(base + KWO_StructTagInfoByName(rec->variable.value.s.sdef, tag, MSG_LONGJMP,
                                                                        nullptr));
  };
  if (!*field("EMBED")) return;
  *field("WINDOW") = static_cast<KWO_LONG>(s->id);
  *field("TYPE") = 2;
  *field("XSIZE") = static_cast<KWO_LONG>(dims_of(s)[0]);
  *field("YSIZE") = static_cast<KWO_LONG>(dims_of(s)[1]);
}

// ---- keywords answered here

template <typename T> KWO_VARIABLE *vector_of(int type, const T *values, int n) {
  // The bytes are copied unconverted, so T must be the C type that matches the type code, such as
  // float with TYP_FLOAT.
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(type, n, 0, &out);
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}

KWO_VARIABLE *get_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, dims_of(s), 2);
}
KWO_VARIABLE *get_screen_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // Answered in pixels whatever UNITS says, and as 0 x 0 while there is no device.
  int32_t m[4];
  max_drawable(s, m);
  const float v[2] = {static_cast<float>(m[2]), static_cast<float>(m[3])};
  return vector_of(TYP_FLOAT, v, 2);
}
KWO_VARIABLE *get_units(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*units_of(s)); }
KWO_VARIABLE *get_resolution(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // The object stores 1000 times the keyword's value: the default 35.2777... is answered as
  // 0.0352777... SETPROPERTY multiplies by the same 1000.
  const double v[2] = {res_of(s)[0] / 1000.0, res_of(s)[1] / 1000.0};
  return vector_of(TYP_DOUBLE, v, 2);
}
KWO_VARIABLE *get_image_data(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return igBufferImageData(s, nullptr); }

// RESOLUTION, UNITS and DIMENSIONS are applied by igDestSetSizeProperties
// in their own order; the table only takes them.
const KWO_OG_PROP g_size_props[] = {
    {"RESOLUTION", 7, nullptr, get_resolution},
    {"UNITS", 7, nullptr, get_units},
    {"DIMENSIONS", 7, nullptr, get_dimensions},
    {"SCREEN_DIMENSIONS", KWO_OG_GET, nullptr, get_screen_dimensions},
    {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_props[] = {{"IMAGE_DATA", KWO_OG_GET, nullptr, get_image_data}, {nullptr, 0, nullptr, nullptr}};

// What the ALL keyword gathers, ended by the null pointer. IMAGE_DATA is not in the list, so
// asking for ALL does not bring a read-back of the whole picture with it.
const char *const g_all_tags[] = {"COLOR_MODEL",   "COMPONENT_VERSION", "DIMENSIONS", "FONT_SCALE", "GRAPHICS_TREE",
                                  "LINE_QUALITY",  "NAME",              "N_COLORS",   "PALETTE",    "QUALITY",
                                  "RESOLUTION",    "SCREEN_DIMENSIONS", "UNITS",      nullptr};

// ---- IMAGE_DATA

struct RgbWork {
  const UCHAR *src;  // RGBA
  UCHAR *dst;        // RGB
  KWO_MEMINT count;  // pixels
};

KWO_LONG64 rgba_to_rgb(void *arg) {
  const auto *w = static_cast<const RgbWork *>(arg);
  // Takes the first three bytes of each four and drops alpha. An item writes just its own 3 *
  // count bytes, so items can run side by side without locking.
  for (KWO_MEMINT i = 0; i < w->count; ++i) std::memcpy(w->dst + 3 * i, w->src + 4 * i, 3);
  return 0;
}

void convert_rgb(const UCHAR *src, UCHAR *dst, KWO_MEMINT n, KWO_TPOOL_PARAMS *tp) {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  const int threads = st.nthreads;
  KWO_LONG64 chunk = 0;
  // chunk stays 0 when threads are not worth using, which selects the single pass at the end.
  if (threads > 1 && KWO_TpoolUseThreads(n, tp)) chunk = KWO_TpoolChunkAligned(n, threads, 16);
  const int k = static_cast<int>(std::min<KWO_MEMINT>(n, threads));
  // Makes sure the last item has pixels left. With k = 4 and a chunk of 32, n = 100 passes since
  // 96 < 100, and the last item takes 4. With n = 90 the last item would start past the end, so
  // one thread does it all.
  if (chunk > 0 && k > 1 && chunk * (k - 1) < n) {
    std::vector<RgbWork> items(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i) {
      const KWO_MEMINT off = static_cast<KWO_MEMINT>(i) * chunk;
      items[i] = {src + 4 * off, dst + 3 * off, i == k - 1 ? n - off : chunk};
    }
    KWO_TpoolDoWork(rgba_to_rgb, k, items.data(), sizeof(RgbWork), nullptr, MSG_LONGJMP, nullptr);
    return;
  }
  RgbWork one{src, dst, n};
  rgba_to_rgb(&one);
}

// ---- methods

KWO_VARIABLE *buffer_init(int argc, KWO_VARIABLE *argv[], char *argk) { return igBufferInitMethod(g_table, argc, argv, argk); }

void buffer_cleanup(int, KWO_VARIABLE *argv[], char *) {
  igBufferTeardown(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr);
}

void ready(KWO_HEAPVAR *self) {
  // Methods that use the device call this first, so that a restored object has its device again.
  // Failure raises the error and leaves the method.
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
}

void buffer_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) { igBufferGetProperty(g_table, argc, argv, argk); }
void buffer_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) { igBufferSetProperty(g_table, argc, argv, argk); }

}  // namespace

void igBufferGetProperty(KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_GET, plain);
  // Must come before the answers, since SCREEN_DIMENSIONS and IMAGE_DATA ask the device.
  ready(self);
  KWO_ogAnswer(&call, self, g_size_props);
  KWO_ogAnswer(&call, self, g_props);
  igSrcDestGetProperty(self, &call, MSG_LONGJMP);
  // KWO_ogKw gives null when the caller did not pass ALL, so the gathering is skipped then.
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void igBufferSetProperty(KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_SET, plain);
  ready(self);
  // init = 0 applies the changes to the live device at once and raises the collected refusals at
  // the end.
  igBufferSetProperties(self, &call, 0, MSG_LONGJMP);
}

KWO_VARIABLE *igBufferInitMethod(KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, KWO_OG_INIT, plain);
  // With no errstate given, igBufferInit uses a local one. MSG_LONGJMP makes a failed INIT raise
  // its error after the teardown.
  return KWO_GettmpLong(igBufferInit(self, &call, MSG_LONGJMP, nullptr));
}

const KWO_OG_PROP *igBufferProps() { return g_props; }

void igDestRecord(KWO_OG_CALL *call, int attrs, int code, ...) {
  // The call has room for one error. An earlier one is printed as information before it is
  // overwritten, so the latest is left for KWO_ogRaise.
  if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
  std::memset(&call->errstate, 0, sizeof call->errstate);
  va_list ap;
  va_start(ap, code);
  // MSG_SUPPRESS keeps the message off the screen: it is formatted into the errstate and waits
  // there.
  KWO_MessageFormatErrstate(nullptr, code, 0, 0, MSG_SUPPRESS | attrs, 0, 0, &ap, 0, nullptr, &call->errstate);
  va_end(ap);
  call->error = 1;
}

void igDestResizeRecorded(KWO_HEAPVAR *self, KWO_OG_CALL *call, const char *label, int32_t px[2],
                          const int32_t max[2], int attrs) {
  // px is changed in place. With px = {5000, 480} and max = {4096, 4096}, a message for axis 0
  // with limit 4096 is recorded and px becomes {4096, 480}.
  for (int i = 0; i < 2; ++i)
    if (px[i] > max[i]) {
      igDestRecord(call, attrs, KWO_M_GR2_BADDESTDIM, label, i, max[i]);
      px[i] = max[i];
    }
  const int32_t rect[4] = {0, 0, px[0], px[1]};
  // The failure goes to a separate errstate so that a clamping message recorded just above can be
  // printed before its slot is reused.
  KWO_MSG_ERRSTATE es{};
  if (!igSrcDestDist(self)->SetDrawableSize(igSrcDestDev(self), rect, MSG_SUPPRESS, &es)) {
    if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
    call->errstate = es;
    call->error = 1;
  }
}

namespace {

KWO_VARIABLE *buffer_restore(int, KWO_VARIABLE *argv[], char *) {
  // Passing device_exists = 0 forces a new device. A failure is reported with MSG_RET and answered
  // as 0 instead of being raised.
  return KWO_GettmpLong(igBufferRealize(KWO_ogSelf(argv[0]), 0, 0, MSG_RET, nullptr));
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(buffer_init), "KWOGRBUFFER::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(buffer_restore), "KWOGRBUFFER::RESTORE", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(buffer_cleanup), "KWOGRBUFFER::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(buffer_getproperty), "KWOGRBUFFER::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(buffer_setproperty), "KWOGRBUFFER::SETPROPERTY", 1, 1, OG_KW, nullptr},
};

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// og_buffer.h is what lets other code link to this one.
const igDestSizing kBufferSizing = {"BUFFER", "Buffer", true};
namespace {
const igDestSizing kClipboardSizing = {"BUFFER", "Clipboard", true};
// A clipboard is sized as a buffer, named as itself in messages.
const igDestSizing *sizing_of(KWO_HEAPVAR *s) { return is_clipboard(s) ? &kClipboardSizing : &kBufferSizing; }
}  // namespace

const KWO_OG_PROP *igDestSizeProps() { return g_size_props; }

// The order matters: the base creates the device, defaults are stored, keywords override them, and
// the drawable is made last from the final size. Each failure after the base's step goes through
// fail before the error is raised, because raising may not return here.
int igBufferInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate) {
  *og::i16(self, is_clipboard(self) ? "KWOGRCLIPBOARDVERSION" : "KWOGRBUFFERVERSION") =
      static_cast<KWO_INT>(IG_Object_Version());
  if (!igSrcDestInit(self, call, kBufferSizing.device, action, errstate)) return 0;
  *units_of(self) = 0;
  // Set before the keywords are read, so a keyword left out keeps its default: 640 x 480 in unit
  // 0.
  res_of(self)[0] = res_of(self)[1] = kDefaultResolution;
  dims_of(self)[0] = flt(self, "CLIENTDIMENSIONS")[0] = 640;
  dims_of(self)[1] = flt(self, "CLIENTDIMENSIONS")[1] = 480;
  auto fail = [&] {
    KWO_ogSetRef(og::ref(self, "GRAPHICS_TREE"), 0);  // the caller's picture is let go, not destroyed
    igBufferTeardown(self, MSG_INFO, nullptr);
    return 0;
  };
  // Converting a keyword's value can raise an error as a C++ exception. The object is torn down
  // and the same exception passed on.
  try {
    igBufferSetProperties(self, call, 1, MSG_SUPPRESS);
  } catch (...) {
    fail();
    throw;
  }
  // Refused values do not throw; they are collected in the call and looked at here.
  if (call->error) {
    fail();
    KWO_ogRaise(call, action);
    return 0;
  }
  // Runs before the drawable exists, so the host is told the requested DIMENSIONS, cut to whole
  // numbers, not the size read back from the device.
  if (!is_clipboard(self)) tell_embedding_host(self);
  KWO_MSG_ERRSTATE local{};
  // A caller may pass no errstate, yet the message has to outlive the teardown in fail, so a local
  // one holds it.
  KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
  // The device was made by igSrcDestInit; the drawable still has to be created.
  if (!igBufferRealize(self, 1, 0, MSG_SUPPRESS, es)) {
    fail();
    KWO_MessageThrowErrstate(action, es);
    return 0;
  }
  return 1;
}

void igBufferSetProperties(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action) {
  igDestSetSizeProperties(self, call, init, action, sizing_of(self));
}

// RESOLUTION comes first because converting between units uses it, then UNITS, then DIMENSIONS,
// which are read in the new unit. A refused value leaves its property unchanged, and the other
// keywords are still applied before the error is raised.
void igDestSetSizeProperties(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action, const igDestSizing *sz) {
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (KWO_VARIABLE *v = KWO_ogKw(call, "RESOLUTION")) {
    double r[2];
    // A zero resolution would make every unit conversion infinite.
    if (!two_doubles(v, r) || !(r[0] > 0) || !(r[1] > 0) || !std::isfinite(r[0]) || !std::isfinite(r[1])) {
      KWO_ogRefuse(call, KWO_M_GR2_ZEROSCENE, nullptr);
    } else if (r[0] != res_of(self)[0] / 1000.0 || r[1] != res_of(self)[1] / 1000.0) {
      res_of(self)[0] = r[0] * 1000.0;
      res_of(self)[1] = r[1] * 1000.0;
      // In INIT the value is just stored; igDestRealize hands it to the device later.
      if (!init && dist && dev) {
        dist->SetResolution(dev, res_of(self)[0], res_of(self)[1]);
        // Drops the device data cached for graphics already drawn, so none of it is reused at the
        // new resolution.
        igSrcDestCachePurge(self);
      }
    }
  }
  // Looked up before UNITS is handled, because a change of unit rescales the stored size just when
  // no new size comes with it.
  KWO_VARIABLE *dims_given = KWO_ogKw(call, "DIMENSIONS");
  if (KWO_VARIABLE *v = KWO_ogKw(call, "UNITS")) {
    const KWO_LONG64 u = og::long64_of(v);
    if (u < 0 || u > 3) {
      KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, "UNITS");
    } else if (u != *units_of(self)) {
      // UNITS alone keeps the physical size and changes the numbers: a factor of 0.5 turns 640 x
      // 480 into 320 x 240. In INIT there is no rescaling, so the default numbers are taken in the
      // new unit.
      if (!init && !dims_given) {
        double f[2];
        unit_factors(self, static_cast<int>(*units_of(self)), static_cast<int>(u), f);
        for (int i = 0; i < 2; ++i) dims_of(self)[i] = static_cast<float>(dims_of(self)[i] * f[i]);
      }
      *units_of(self) = static_cast<KWO_LONG>(u);
    }
  }
  // For a plain buffer just an accepted DIMENSIONS sets this; changing UNITS alone leaves its
  // drawable as it is.
  bool resize = false;
  if (dims_given) {
    double d[2];
    // The negated tests also refuse NaN. The limit of 3.0e38 lies below the largest float, about
    // 3.4e38, so the casts below stay finite.
    if (!two_doubles(dims_given, d) || !(d[0] > 0) || !(d[1] > 0) || !(d[0] < 3.0e38) || !(d[1] < 3.0e38)) {
      KWO_ogRefuse(call, KWO_M_GR2_ZEROSCENE, nullptr);
    } else {
      dims_of(self)[0] = static_cast<float>(d[0]);
      dims_of(self)[1] = static_cast<float>(d[1]);
      resize = true;
    }
  }
  // A clipboard re-sizes for any of the three, keeping DIMENSIONS in their unit.
  if (is_clipboard(self) && (KWO_ogKw(call, "UNITS") || KWO_ogKw(call, "RESOLUTION"))) resize = true;
  // INIT stops here: igBufferInit raises the refusals itself after its teardown, and there is no
  // drawable to resize yet.
  if (init) return;
  if (resize && dist && dev) {
    int32_t px[2], max[2];
    pixel_size(self, px, max, sz->round_half);
    igDestResizeRecorded(self, call, sz->label, px, max);
    sync_from_device(self);
  }
  igSrcDestSetProperty(self, call, 0, action);
  KWO_ogRaise(call, action);
}

int igBufferRealize(KWO_HEAPVAR *self, int device_exists, int keep_drawable, int action,
                    KWO_MSG_ERRSTATE *errstate) {
  return igDestRealize(self, device_exists, keep_drawable, action, errstate, sizing_of(self));
}

int igDestRealize(KWO_HEAPVAR *self, int device_exists, int keep_drawable, int action, KWO_MSG_ERRSTATE *errstate,
                  const igDestSizing *sz) {
  if (!device_exists || !igSrcDestDev(self)) {
    if (!igSrcDestCreateDevice(self, sz->device, action, errstate)) return 0;
  }
  // The device now exists, so the object no longer counts as restored.
  self->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) return 0;
  int32_t px[2], max[2];
  pixel_size(self, px, max, sz->round_half);
  for (int i = 0; i < 2; ++i)
    if (px[i] > max[i]) {
      // Printed at once and not recorded, since a clamped size does not make the call fail: the
      // drawable is made at the largest size and 1 is returned.
      KWO_Message(KWO_M_GR2_BADDESTDIM, MSG_RET, sz->label, i, max[i]);
      px[i] = max[i];
    }
  if (!keep_drawable) {
    const int32_t rect[4] = {0, 0, px[0], px[1]};
    if (!dist->CreateDrawable(dev, rect, 0, 0, nullptr, action, errstate)) return 0;
  }
  // Also fills CLIENTDIMENSIONS, from which igDestPixelArray takes the picture's width and height.
  sync_from_device(self);
  dist->SetResolution(dev, res_of(self)[0], res_of(self)[1]);
  KWO_LONG *nc = og::lng(self, "NCOLORS");
  // A stored count outside 0 to 256 is replaced by 256 before the device gets it.
  if (*nc < 0 || *nc > 256) *nc = 256;
  dev->nColors = *nc;
  if (!keep_drawable) igSrcDestEnsurePalette(self);
  return 1;
}

int igBufferTeardown(KWO_HEAPVAR *self, int action, KWO_MSG_ERRSTATE *errstate) {
  // The drawable goes first because destroying it needs the device context that the next step
  // removes.
  if (DIST *dist = igSrcDestDist(self)) dist->DestroyDrawable(igSrcDestDev(self), 0, errstate);
  igSrcDestDestroyDevice(self, action);
  return 1;
}

KWO_VARIABLE *igBufferImageData(KWO_HEAPVAR *self, KWO_TPOOL_PARAMS *tp) {
  ready(self);
  return igDestPixelArray(self, tp, 0, nullptr);
}

namespace {

// A device failure: raised, or (lenient) printed with the pixels left zero.
void read_failed(bool lenient, KWO_MSG_ERRSTATE *es) {
  // A failure that left no code in the errstate is reported with the general message below.
  // Without lenient, neither path returns to the caller.
  if (es && es->code) {
    KWO_MessageThrowErrstate(lenient ? MSG_RET : MSG_LONGJMP, es);
    return;
  }
  KWO_Message(KWO_M_GR2_BADACQUIRE, lenient ? MSG_RET : MSG_LONGJMP);
}

}  // namespace

KWO_VARIABLE *igDestPixelArray(KWO_HEAPVAR *self, KWO_TPOOL_PARAMS *tp, int lenient, UCHAR planar_lut[768]) {
  const float *cd = flt(self, "CLIENTDIMENSIONS");
  // Testing for at least 1 before the cast turns zero, negative and NaN sizes into 0, which the
  // next line raises as an error.
  const int32_t w = cd[0] >= 1 ? static_cast<int32_t>(cd[0]) : 0, h = cd[1] >= 1 ? static_cast<int32_t>(cd[1]) : 0;
  if (w <= 0 || h <= 0) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  const bool indexed = *og::lng(self, "COLORMODEL") == 1;
  // One factor is widened before multiplying so that the product is not computed in 32 bits: 50000
  // x 50000 is 2.5e9, past the int32_t limit.
  const KWO_MEMINT n = static_cast<KWO_MEMINT>(w) * h;
  KWO_VARIABLE *out = nullptr;
  UCHAR *dst = nullptr;
  // Every byte is written by the conversion, or zeroed after a failure.
  if (indexed) {
    const KWO_MEMINT d[2] = {w, h};
    dst = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, d, KWO_ARR_INI_NOP, &out));
  } else {
    // The first dimension varies fastest, so the three colour bytes of a pixel lie together, just
    // as rgba_to_rgb writes them.
    const KWO_MEMINT d[3] = {3, w, h};
    dst = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, d, KWO_ARR_INI_NOP, &out));
  }
  // Frees the array if an error is raised on the way; release hands it to the caller on both
  // normal exits.
  Tmp keep(out);
  const size_t bytes = static_cast<size_t>(n) * (indexed ? 1 : 3);
  auto zeros = [&] {
    std::memset(dst, 0, bytes);
    return keep.release();
  };
  // Cleared before reading, so a failed read or an RGB destination leaves the caller a table of
  // zeros.
  if (planar_lut) std::memset(planar_lut, 0, 768);
  igReadBack rb;
  rb.label = "read back";
  KWO_MSG_ERRSTATE es{};
  // The colour table is requested just for an indexed destination whose caller wants it.
  if (!igReadBackTry(self, indexed, indexed && planar_lut, &rb, &es)) {
    read_failed(lenient, &es);
    return zeros();
  }
  const auto *src = static_cast<const UCHAR *>(rb.pixels);
  // Indexed pixels are one byte each in source and result, so they are copied as they are; RGB
  // pixels come as four bytes and lose alpha.
  if (indexed) std::memcpy(dst, src, static_cast<size_t>(n));
  else convert_rgb(src, dst, n, tp);
  if (planar_lut && rb.lut) std::memcpy(planar_lut, KWO_ClipboardMakePalette(rb.lut, rb.lutCount), 768);
  return keep.release();
}

void og_buffer_init() {
  const KWO_OG_PROP *lists[] = {g_size_props, g_props, igSrcDestProps(), KWO_itComponentProps()};
  // The 4 is the number of lists above and must grow with them. The last two bring in the keywords
  // of the destination base and of components.
  g_table = KWO_ogTableMake("KWOGRBUFFER", lists, 4);
  og::register_table("KWOGRBUFFER", g_table);
  // The second argument tells functions (1) from procedures (0). The counts come from the arrays,
  // so a new method needs just its row.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
