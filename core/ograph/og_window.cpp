// KWOgrWindow: the destination that shows a scene in a window. Drawing,
// picking and reading back are the destination base's; this class keeps the
// window's geometry in its units, the virtual canvas and zoom, the choice of
// window device, cursors and the default handlers of window events.
#include "og_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kwo/compiler.h"
#include "kwo/dgraphics.h"
#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/ds_window.h"
#include "kwo/objects.h"
#include "kwo/prefs.h"
#include "kwo/structs.h"
#include "og_util.h"
#include "devservices/ds_window_int.h"

using og::Tmp;

namespace {

// Stays null until og_window_init builds it. The INIT, GETPROPERTY, SETPROPERTY and GETDIMENSIONS
// methods parse their keywords against it, and igWindowInitWidget puts it in the call it makes up,
// so og_window_init has to run before any of them.
KWO_OG_TABLE *g_table = nullptr;

// Bits of the WINDOWFLAGS field. kFlagRealized is set by igWindowRealize alone and dropped
// whenever the device is made anew or destroyed. kFlagInitDone turns a second init_device into a
// no-op. kFlagVsyncGiven tells VSYNC=0 from a VSYNC that was not given, which the kFlagVsync bit
// by itself could not.
constexpr KWO_LONG kFlagPixmap = 0x2, kFlagWidget = 0x4, kFlagRealized = 0x8, kFlagInitDone = 0x10,
                   kFlagVsync = 0x10000, kFlagVsyncGiven = 0x20000;

// The accessors find a field by its tag and cast without any check, so the C++ type has to match
// the field's declared type. They return pointers into the object, and writing through them
// changes the object itself.
float *flt(KWO_HEAPVAR *s, const char *tag) { return static_cast<float *>(KWO_ogTag(s, tag)); }
double *dbl(KWO_HEAPVAR *s, const char *tag) { return static_cast<double *>(KWO_ogTag(s, tag)); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "WINDOWFLAGS"); }
KWO_LONG64 *l64(KWO_HEAPVAR *s, const char *tag) { return static_cast<KWO_LONG64 *>(KWO_ogTag(s, tag)); }
// 0 is device pixels, 1 inches, 2 centimeters and 3 normalized, in the order of the UNITS
// descriptor's list. apply_units lets no other value in.
int units_of(KWO_HEAPVAR *s) { return static_cast<int>(*og::lng(s, "UNITS")); }

// Null when there is no driver or when the driver does not carry the window extension. Callers
// test for that and skip the title, show or cursor request without a message.
KWO_DS_WINEXT *ext_of(KWO_HEAPVAR *s) {
  DIST *d = igSrcDestDist(s);
  return d && (d->flags & KWO_DS_FLAG_WINEXT) ? static_cast<KWO_DS_WINEXT *>(d->extension) : nullptr;
}

// Factors from unit `from` to unit `to` for both axes.
void unit_factors(KWO_HEAPVAR *s, int from, int to, double f[2]) {
  // RESOLUTION and SCREENDIMENSIONS feed the conversion, so they have to be filled in first;
  // igWindowCreateDevice reads them from the device before it goes on to igWindowRealize.
  const float *sd = flt(s, "SCREENDIMENSIONS");
  f[0] = f[1] = 1.0;
  KWO_GraphUnitScale(from, to, dbl(s, "RESOLUTION"), sd[0], sd[1], &f[0], &f[1]);
}

// T must be the C++ type behind `type`, because the bytes are copied without conversion: float
// goes with TYP_FLOAT. The result is a temporary, fit to be returned from a function or handed to
// KWO_VarCopy.
template <typename T> KWO_VARIABLE *vector_of(int type, const T *values, int n) {
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(type, n, 0, &out);
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}

// Two doubles of a keyword's value (false when it has fewer elements).
bool two_doubles(KWO_VARIABLE *v, double out[2]) {
  // The conversion can hand back v itself, so the guard takes d only when it is a new temporary;
  // otherwise the caller's own variable would be released here.
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  Tmp g(d != v ? d : nullptr);
  // An array needs at least two elements and any after the second are ignored. A one-element array
  // is refused, although a plain scalar is accepted for both axes.
  if (!(d->flags & VAR_ARRAY) || d->value.arr->n_elts < 2) {
    if (d->flags & VAR_ARRAY) return false;
    out[0] = out[1] = d->value.d;  // a scalar serves both
    return true;
  }
  const auto *p = reinterpret_cast<const double *>(d->value.arr->data);
  out[0] = p[0];
  out[1] = p[1];
  return true;
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5)
// alone would give -2. Window locations use it because they can be negative.
double round_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Shown when TITLE is empty, and never stored in TITLE, so the property still reads back as empty.
// INDEX 32 gives "KWO Object Window 32".
std::string default_title(KWO_HEAPVAR *s) {
  char buf[129];
  std::snprintf(buf, sizeof buf, "KWO Object Window %d", static_cast<int>(*og::lng(s, "INDEX")));
  return buf;
}

// Pixel size of DIMENSIONS, clamped to the screen above 10000.
void pixel_size(KWO_HEAPVAR *s, int32_t px[2]) {
  double f[2];
  unit_factors(s, units_of(s), 0, f);
  const float *dims = flt(s, "DIMENSIONS");
  const float *sd = flt(s, "SCREENDIMENSIONS");
  for (int i = 0; i < 2; ++i) {
    // Rounds to the nearest pixel, so 0.4 becomes 0 and 0.5 becomes 1. A result of 0 is passed on
    // as it is; sync_from_device later replaces DIMENSIONS with the size the device reports.
    const double p = std::trunc(dims[i] * f[i] + 0.5);
    if (p > 10000.0) {
      KWO_Message(KWO_M_GR2_BADWINDIM, MSG_INFO, i);
      // The limit is tested for each axis on its own, so a width of 12000 falls back to the screen
      // width while a height of 600 is kept.
      px[i] = static_cast<int32_t>(sd[i]);
    } else {
      px[i] = p < 1.0 ? 0 : static_cast<int32_t>(p);
    }
  }
}

// CLIENTDIMENSIONS from the device, DIMENSIONS back in UNITS.
void sync_from_device(KWO_HEAPVAR *s) {
  // The device has the last word on size: whatever was asked for, DIMENSIONS afterwards holds what
  // the drawable really has. Elements 2 and 3 are width and height; LOCATION is left alone.
  int32_t r[4];
  igSrcDestDist(s)->GetDrawableRect(igSrcDestDev(s), r);
  float *cd = flt(s, "CLIENTDIMENSIONS");
  cd[0] = static_cast<float>(r[2]);
  cd[1] = static_cast<float>(r[3]);
  double f[2];
  unit_factors(s, 0, units_of(s), f);
  for (int i = 0; i < 2; ++i) flt(s, "DIMENSIONS")[i] = static_cast<float>(r[2 + i] * f[i]);
}

// The software device serves both the caller who asks for it with a nonzero renderer and the
// system on which no WINDOW device is registered.
const char *device_name(KWO_LONG renderer) {
  return renderer || !KWO_GraphDeviceLookup("WINDOW") ? "MESA" : "WINDOW";
}

// The smallest window number from 32 that no other window of the language
// carries.
KWO_LONG new_index(KWO_HEAPVAR *self) {
  // Takes the lowest free number rather than the next one: with 32 and 34 in use the answer is 33,
  // so numbers of destroyed windows come back into use. Windows of draw widgets do not hold a
  // number.
  KWO_HVID ids[4096];
  const int n = igSrcDestListIds(ids, 4096);
  for (KWO_LONG want = 32;; ++want) {
    bool used = false;
    for (int i = 0; i < n && !used; ++i) {
      // The class test has to come before the field reads below, since the list holds every kind
      // of destination and only windows have WINDOWFLAGS and INDEX.
      if (ids[i] == self->id || !KWO_ogIsA(ids[i], "KWOGRWINDOW")) continue;
      KWO_HEAPVAR *o = KWO_ogObject(ids[i]);
      used = o && !(*flags_of(o) & kFlagWidget) && *og::lng(o, "INDEX") == want;
    }
    if (!used) return want;
  }
}

}  // namespace

// ---- geometry

int igWindowApplyGeometry(KWO_HEAPVAR *self, int changes, int action, KWO_MSG_ERRSTATE *errstate) {
  // `changes` has two bits for each pair, first component first: 0x100 and 0x200 for DIMENSIONS,
  // 0x400 and 0x800 for LOCATION, 0x1000 and 0x2000 for VIRTUAL_DIMENSIONS, 0x4000 and 0x8000 for
  // VISIBLE_LOCATION. The new values must already be in the fields.
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  // Before the window exists this counts as success. The fields keep the request, and
  // igWindowRealize reads them when it makes the window.
  if (!dist || !dev || !(*flags_of(self) & kFlagRealized)) return 1;
  double f[2];
  unit_factors(self, units_of(self), 0, f);
  int32_t px[2];
  pixel_size(self, px);
  const float *loc = flt(self, "LOCATION");
  int32_t rect[4] = {static_cast<int32_t>(round_away(loc[0] * f[0])), static_cast<int32_t>(round_away(loc[1] * f[1])),
                     px[0], px[1]};
  // When neither size bit is set, the drawable's present pixel size is sent back unchanged.
  // Recomputing it from DIMENSIONS could shift it by a pixel through the float conversion, and a
  // mere move or zoom would then resize the window.
  if (!(changes & 0x300)) {
    int32_t cur[4];
    dist->GetDrawableRect(dev, cur);
    rect[2] = cur[2];
    rect[3] = cur[3];
  }
  if (!dist->SetDrawableSize(dev, rect, action, errstate)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  // Reached only after the device accepted the rectangle, so a failed request leaves
  // CLIENTDIMENSIONS as it was.
  sync_from_device(self);
  return 1;
}

// Recomputes the virtual canvas for CURRENT_ZOOM, which the caller must have stored already.
// VISIBLE_LOCATION is moved so that the point in the middle of the window stays in the middle.
void igWindowApplyZoom(KWO_HEAPVAR *self, int action) {
  float *vd = flt(self, "VIRTUAL_DIMENSIONS"), *ov = flt(self, "ORIGINAL_VIRTUAL_DIMENSIONS"),
        *dims = flt(self, "DIMENSIONS"), *vis = flt(self, "VISIBLE_LOCATION");
  // The canvas size before the zoom. A virtual width of 0 means that no canvas was set, and the
  // window's own size stands in for it.
  const double b = vd[0] != 0 ? vd[0] : dims[0];
  const double d = vd[0] != 0 ? vd[1] : dims[1];
  // ORIGINAL_VIRTUAL_DIMENSIONS, where it is set, is the canvas at zoom 1. Multiplying that
  // instead of the present canvas keeps repeated zooms from compounding.
  double f = ov[0] != 0 ? ov[0] : b, g = ov[1] != 0 ? ov[1] : d;
  const double zoom = *dbl(self, "CURRENT_ZOOM");
  if (zoom != 1.0) f *= zoom, g *= zoom;
  vd[0] = static_cast<float>(f);
  vd[1] = static_cast<float>(g);
  // The window's centre, as a fraction of the old canvas, is placed at the same fraction of the
  // new one. With a window 400 wide, canvas 400 growing to 800 and visible location 0: (200 + 0) /
  // 400 * 800 - 200 = 200. Going back gives (200 + 200) / 800 * 400 - 200 = 0. The test keeps an
  // empty canvas from dividing by zero.
  if (b != 0) vis[0] = static_cast<float>(((dims[0] / 2.0 + vis[0]) / b) * f - dims[0] / 2.0);
  if (d != 0) vis[1] = static_cast<float>(((dims[1] / 2.0 + vis[1]) / d) * g - dims[1] / 2.0);
  // All four canvas bits but no size bit, so the window itself keeps its pixel size.
  igWindowApplyGeometry(self, 0xF000, action, nullptr);
}

// Makes the real window from the fields and then copies back what the device settled. The device
// must exist already. On failure kFlagRealized stays clear and nothing is torn down here;
// destroying the device is left to the caller.
int igWindowRealize(KWO_HEAPVAR *self, int action, KWO_MSG_ERRSTATE *errstate) {
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  double f[2];
  unit_factors(self, units_of(self), 0, f);
  int32_t px[2];
  pixel_size(self, px);
  const float *loc = flt(self, "LOCATION");
  const int32_t rect[4] = {static_cast<int32_t>(round_away(loc[0] * f[0])),
                           static_cast<int32_t>(round_away(loc[1] * f[1])), px[0], px[1]};
  // args keeps only a pointer to the text, so the string has to live in this local until
  // CreateDrawable has returned.
  std::string title = KWO_ogText(og::str(self, "TITLE"));
  if (title.empty()) title = default_title(self);
  KWO_DS_WIN_DRAWABLE_ARGS args{title.c_str(), static_cast<uint64_t>(*l64(self, "EXTERNAL_WINDOW")),
                                (*flags_of(self) & kFlagWidget) ? 1 : 0};
  if (!dist->CreateDrawable(dev, rect, 0, 0, &args, action, errstate)) return 0;
  sync_from_device(self);
  // Has to come before NCOLORS is taken from dev->nColors below, or the object would record the
  // count from before the window existed.
  if (KWO_DS_WINEXT *ext = ext_of(self)) ext->UpdateColorCount(dev);
  *flags_of(self) |= kFlagRealized;
  // The software device settles the renderer.
  if (KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev); w && w->software) *og::lng(self, "RENDERER") = 1;
  *og::lng(self, "NCOLORS") = *og::lng(self, "COLORMODEL") == 0 ? 256 : dev->nColors;
  // Written back so that device and object agree on the count. With COLORMODEL 0 this puts 256
  // into the device, whatever it reported.
  dev->nColors = *og::lng(self, "NCOLORS");
  igSrcDestEnsurePalette(self);
  return 1;
}

namespace {

// The retain mode asked for: the keyword, or the preference when it is
// negative.
KWO_LONG requested_retain(KWO_HEAPVAR *self) {
  // Both sources end up in 0 to 2: RETAIN 5 gives 2, and RETAIN -1 takes the preference, itself
  // clamped.
  const KWO_LONG r = *og::lng(self, "RETAIN");
  return r >= 0 ? std::min<KWO_LONG>(r, 2) : std::clamp(KWO_PrefValueKWO_GR_WIN_RETAIN(), 0, 2);
}

// The swap interval asked for: VSYNC when it was given, else leave alone.
int32_t requested_swap(KWO_HEAPVAR *self) {
  // Three answers: 1 and 0 for a VSYNC that was given as on or off, and -1 for none given.
  const KWO_LONG f = *flags_of(self);
  return (f & kFlagVsyncGiven) ? ((f & kFlagVsync) ? 1 : 0) : -1;
}

// What the device context is told of the window's retain and VSYNC.
void hand_requests(KWO_HEAPVAR *self, KWO_DS_CONTEXT *dev) {
  // Runs before the drawable is created, so the device knows the wishes by the time it makes the
  // window.
  if (!dev) return;
  dev->glRetain = static_cast<int32_t>(requested_retain(self));
  dev->swapRequested = requested_swap(self);
  dev->swapApplied = -1;
}

// The retain mode the device settled: the software device keeps no
// system backing (1 becomes 0); the GL plug-in serves all three.
KWO_LONG settled_retain(KWO_HEAPVAR *self) {
  // init_device stores this result in RETAIN, so GETPROPERTY reports the mode in use and not the
  // -1 that stood for the preference. A device without a window context is treated like the
  // software one.
  const KWO_LONG r = requested_retain(self);
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(igSrcDestDev(self));
  return r == 1 && (!w || w->software) ? 0 : r;
}

}  // namespace

// Readies the device for a new or restored object and, on request, opens the window as well. INIT
// passes keep_device = 1 and realizes later; the restore paths pass 0 and realize at once, because
// the saved object has no usable device.
int igWindowCreateDevice(KWO_HEAPVAR *self, int keep_device, int realize, int no_realize, int action,
                         KWO_MSG_ERRSTATE *errstate) {
  self->flags |= KWO_HV_EXEMPT;
  // A kept device is reused only if there is one. Otherwise one is created under the name that the
  // stored RENDERER leads to.
  if (!keep_device || !igSrcDestDev(self)) {
    if (!igSrcDestCreateDevice(self, device_name(*og::lng(self, "RENDERER")), action, errstate)) return 0;
  }
  *flags_of(self) &= ~kFlagRealized;
  *og::ref(self, "SELF") = self->id;
  // Fetched only now, because the step above may have replaced the device.
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  hand_requests(self, dev);
  double *res = dbl(self, "RESOLUTION");
  // The stored resolution and screen size may come from another session or display. They are
  // refreshed before igWindowRealize, whose unit conversions depend on them.
  dist->GetResolution(dev, &res[0], &res[1]);
  int32_t max[4];
  dist->GetMaxDrawableSize(dev, max);
  flt(self, "SCREENDIMENSIONS")[0] = static_cast<float>(max[2]);
  flt(self, "SCREENDIMENSIONS")[1] = static_cast<float>(max[3]);
  // From here on ready leaves the object alone, and igWindowDestroyDevice also takes down the
  // drawable.
  self->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  if (realize && !no_realize) return igWindowRealize(self, action, errstate);
  return 1;
}

int igWindowDestroyDevice(KWO_HEAPVAR *self, int action) {
  // A restored object that has not been opened yet owns no drawable in this session, so the cache
  // and drawable steps are passed over and only the base's device cleanup runs.
  if (!(self->flags & KWO_HV_RESTORED)) {
    if (DIST *dist = igSrcDestDist(self)) {
      // The cached items are dropped while the drawable still exists; after DestroyDrawable there
      // would be no window left to release them against.
      igSrcDestCachePurge(self);
      dist->DestroyDrawable(igSrcDestDev(self), 0, nullptr);
    }
  }
  *flags_of(self) &= ~kFlagRealized;
  igSrcDestDestroyDevice(self, action);
  return 1;
}

namespace {

// Records a refusal; an earlier one is printed first.
void refuse(KWO_OG_CALL *call, int code, const char *arg) { KWO_ogRefuse(call, code, arg); }

// Changes the unit and restates the stored size and place in it. It has to run before the other
// keywords are stored, because values given in the same call are meant in the new unit.
void apply_units(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init) {
  KWO_VARIABLE *v = KWO_ogKw(call, "UNITS");
  if (!v) return;
  const KWO_LONG64 u = og::long64_of(v);
  if (u < 0 || u > 3) {
    refuse(call, KWO_M_KEYWORD_BADVAL, "UNITS");
    return;
  }
  // No conversion during INIT: the fields hold only the zeros that init_device put there. UNITS is
  // stored last because the factors are worked out from the old value.
  if (u != units_of(self) && !init) {
    double f[2];
    unit_factors(self, units_of(self), static_cast<int>(u), f);
    // A pair that comes in the same call will be overwritten anyway, so only the one that was not
    // given is converted.
    if (!KWO_ogKw(call, "DIMENSIONS"))
      for (int i = 0; i < 2; ++i) flt(self, "DIMENSIONS")[i] = static_cast<float>(flt(self, "DIMENSIONS")[i] * f[i]);
    if (!KWO_ogKw(call, "LOCATION"))
      for (int i = 0; i < 2; ++i) flt(self, "LOCATION")[i] = static_cast<float>(flt(self, "LOCATION")[i] * f[i]);
  }
  *og::lng(self, "UNITS") = static_cast<KWO_LONG>(u);
}

// A pair keyword into a FLOAT[2] field: change bits for the components that
// changed (negative values become 0 when clamp).
int apply_pair(KWO_HEAPVAR *self, KWO_OG_CALL *call, const char *kw, const char *field, int bit_x, bool clamp) {
  // Returns 0 both when the keyword is absent and when it is refused; a refusal is recorded in the
  // call. A bit_x of 0 stores the values without reporting a change.
  KWO_VARIABLE *v = KWO_ogKw(call, kw);
  if (!v) return 0;
  double d[2];
  if (!two_doubles(v, d)) {
    refuse(call, KWO_M_KEYWORD_BADVAL, kw);
    return 0;
  }
  float *f = flt(self, field);
  int bits = 0;
  for (int i = 0; i < 2; ++i) {
    if (clamp && d[i] < 0) d[i] = 0;
    // Compared as float because the field is float. A double 0.1 would never equal the stored
    // 0.1f, and each call would look like a change.
    if (static_cast<float>(d[i]) != f[i]) bits |= bit_x << i;
    f[i] = static_cast<float>(d[i]);
  }
  return bits;
}

}  // namespace

// With init set only the fields are filled and the window is left alone. Otherwise the geometry
// goes to the device after all the pairs are stored, so one call leads to one resize. Refused
// keywords do not stop the others; the last refusal is raised at the end.
void igWindowSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action) {
  int changes = 0;
  apply_units(self, call, init);
  if (KWO_VARIABLE *v = KWO_ogKw(call, "DIMENSIONS")) {
    double d[2];
    // The negated comparisons also turn away NaN, which fails every test. The upper bound lies
    // below the largest float, so the later cast cannot overflow.
    if (!two_doubles(v, d) || !(d[0] > 0) || !(d[1] > 0) || !(d[0] < 3.0e38) || !(d[1] < 3.0e38)) {
      refuse(call, KWO_M_BADWINDOWSIZE, nullptr);
    } else {
      changes |= apply_pair(self, call, "DIMENSIONS", "DIMENSIONS", 0x100, false);
    }
  }
  changes |= apply_pair(self, call, "LOCATION", "LOCATION", 0x400, false);
  const double zoom = *dbl(self, "CURRENT_ZOOM");
  float *vd = flt(self, "VIRTUAL_DIMENSIONS"), *ov = flt(self, "ORIGINAL_VIRTUAL_DIMENSIONS"),
        *mv = flt(self, "MINIMUM_VIRTUAL_DIMENSIONS");
  // Handled ahead of VIRTUAL_DIMENSIONS, whose values are checked against the new minimum. With no
  // new canvas in the call the present one is raised: canvas 300, minimum 500 and zoom 2 give a
  // canvas of 500 and an original of 250.
  if (KWO_ogKw(call, "MINIMUM_VIRTUAL_DIMENSIONS")) {
    apply_pair(self, call, "MINIMUM_VIRTUAL_DIMENSIONS", "MINIMUM_VIRTUAL_DIMENSIONS", 0, true);
    if (!KWO_ogKw(call, "VIRTUAL_DIMENSIONS"))
      for (int i = 0; i < 2; ++i)
        if (vd[i] > 0 && vd[i] < mv[i]) {
          vd[i] = mv[i];
          ov[i] = static_cast<float>(mv[i] / zoom);
          changes |= 0x1000 << i;
        }
  }
  if (KWO_VARIABLE *v = KWO_ogKw(call, "VIRTUAL_DIMENSIONS")) {
    double d[2];
    if (!two_doubles(v, d)) {
      refuse(call, KWO_M_KEYWORD_BADVAL, "VIRTUAL_DIMENSIONS");
    } else {
      for (int i = 0; i < 2; ++i) {
        if (d[i] < 0) d[i] = 0;
        // A 0 stays 0, since it means no canvas of its own, and a minimum of 0 sets no limit.
        if (d[i] > 0 && mv[i] > 0 && d[i] < mv[i]) d[i] = mv[i];
        if (static_cast<float>(d[i]) != vd[i]) {
          vd[i] = static_cast<float>(d[i]);
          // The value is the canvas at the present zoom, so dividing gives its size at zoom 1: 800
          // at zoom 2 stores 400. igWindowApplyZoom later multiplies that again.
          ov[i] = static_cast<float>(d[i] / zoom);
          changes |= 0x1000 << i;
        }
      }
    }
  }
  changes |= apply_pair(self, call, "VISIBLE_LOCATION", "VISIBLE_LOCATION", 0x4000, true);
  if (KWO_VARIABLE *v = KWO_ogKw(call, "ZOOM_BASE")) {
    KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
    Tmp g(d != v ? d : nullptr);
    const double b = (d->flags & VAR_ARRAY) ? reinterpret_cast<const double *>(d->value.arr->data)[0] : d->value.d;
    // The base must exceed 1, because igWindowSetCurrentZoom divides by its logarithm, which is 0
    // at 1. NaN is refused too.
    if (!(b > 1.0)) refuse(call, KWO_M_KEYWORD_BADVAL, "ZOOM_BASE");
    else *dbl(self, "ZOOM_BASE") = b;
  }
  if (!init && changes) {
    KWO_MSG_ERRSTATE es{};
    // The failure is caught in `es` instead of being raised, so TITLE, VSYNC and the base's
    // keywords still take effect. It is then kept in the call for KWO_ogRaise at the end.
    if (!igWindowApplyGeometry(self, changes, MSG_SUPPRESS, &es)) {
      // The call holds one error only, so an earlier refusal is printed before it is replaced.
      if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
      call->errstate = es;
      call->error = 1;
    }
  }
  // The field keeps the full text, while the title bar gets at most 50 bytes of it, or the default
  // title when the text is empty. During INIT igWindowRealize sets the title instead.
  if (KWO_VARIABLE *v = KWO_ogKw(call, "TITLE")) {
    const std::string t = og::text_of(v);
    KWO_ogStoreText(og::str(self, "TITLE"), t.c_str());
    if (!init)
      if (KWO_DS_WINEXT *ext = ext_of(self)) {
        std::string shown = t.empty() ? default_title(self) : t;
        if (shown.size() > 50) shown.resize(50);
        ext->SetTitle(igSrcDestDev(self), shown.c_str());
      }
  }
  if (KWO_VARIABLE *v = KWO_ogKw(call, "VSYNC")) {
    const bool on = og::long64_of(v) != 0;
    *flags_of(self) = (*flags_of(self) & ~kFlagVsync) | kFlagVsyncGiven | (on ? kFlagVsync : 0);
    // Leaves a wish in the device context; the swap interval is not changed at this point.
    if (KWO_DS_CONTEXT *dev = igSrcDestDev(self)) dev->swapRequested = on ? 1 : 0;
  }
  // During INIT the base has already been given this same call by igSrcDestInit.
  if (!init) igSrcDestSetProperty(self, call, 0, action);
  // With MSG_SUPPRESS the refusal stays in the call, and the caller has to look at call->error, as
  // init_device does.
  if (action != MSG_SUPPRESS) KWO_ogRaise(call, action);
}

namespace {

// ---- keywords answered here

KWO_VARIABLE *pair(KWO_HEAPVAR *s, const char *field) { return vector_of(TYP_FLOAT, flt(s, field), 2); }
// The getters share one signature so that g_props can point at them. Each returns a temporary that
// KWO_ogAnswer takes over.
KWO_VARIABLE *get_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return pair(s, "DIMENSIONS"); }
KWO_VARIABLE *get_location(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return pair(s, "LOCATION"); }
KWO_VARIABLE *get_min_virtual(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return pair(s, "MINIMUM_VIRTUAL_DIMENSIONS");
}
KWO_VARIABLE *get_virtual(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return pair(s, "VIRTUAL_DIMENSIONS"); }
KWO_VARIABLE *get_visible(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return pair(s, "VISIBLE_LOCATION"); }
KWO_VARIABLE *get_screen(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return pair(s, "SCREENDIMENSIONS"); }
// VIEWPORT_DIMENSIONS is answered from the same field as DIMENSIONS, so the two always read alike.
KWO_VARIABLE *get_viewport(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return pair(s, "DIMENSIONS"); }
KWO_VARIABLE *get_units(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(units_of(s)); }
KWO_VARIABLE *get_renderer(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "RENDERER"));
}
KWO_VARIABLE *get_retain(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*og::lng(s, "RETAIN")); }
KWO_VARIABLE *get_pixmap(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & kFlagPixmap) ? 1 : 0);
}
KWO_VARIABLE *get_vsync(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & kFlagVsync) ? 1 : 0);
}
KWO_VARIABLE *get_title(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(KWO_ogText(og::str(s, "TITLE")));
}
KWO_VARIABLE *get_display_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(KWO_ogText(og::str(s, "DISPLAYNAME")));
}
KWO_VARIABLE *get_zoom(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_DOUBLE;
  v->value.d = *dbl(s, "CURRENT_ZOOM");
  return v;
}
KWO_VARIABLE *get_zoom_base(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_DOUBLE;
  v->value.d = *dbl(s, "ZOOM_BASE");
  return v;
}
// The field is a 16-bit integer, and the answer keeps that type instead of widening to a long.
KWO_VARIABLE *get_zoom_nstep(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_INT;
  v->value.i = *og::i16(s, "ZOOM_NSTEP");
  return v;
}

// Each entry gives the keyword, the methods that take it and the getter; a null name ends the
// list. RENDERER and RETAIN cannot be set later because the device is chosen and RETAIN settled
// once, in init_device. EXTERNAL_WINDOW and NO_REALIZE can be given but not asked for.
const KWO_OG_PROP g_props[] = {
    {"UNITS", 7, nullptr, get_units},
    {"DIMENSIONS", 7, nullptr, get_dimensions},
    {"LOCATION", 7, nullptr, get_location},
    {"MINIMUM_VIRTUAL_DIMENSIONS", 7, nullptr, get_min_virtual},
    {"VIRTUAL_DIMENSIONS", 7, nullptr, get_virtual},
    {"VISIBLE_LOCATION", 7, nullptr, get_visible},
    {"ZOOM_BASE", 7, nullptr, get_zoom_base},
    {"TITLE", 7, nullptr, get_title},
    {"VSYNC", 7, nullptr, get_vsync},
    {"DISPLAY_NAME", KWO_OG_INIT | KWO_OG_GET, nullptr, get_display_name},
    {"EXTERNAL_WINDOW", KWO_OG_INIT, nullptr, nullptr},
    {"NO_REALIZE", KWO_OG_INIT, nullptr, nullptr},
    {"PIXMAP", KWO_OG_INIT | KWO_OG_GET, nullptr, get_pixmap},
    {"RENDERER", KWO_OG_INIT | KWO_OG_GET, nullptr, get_renderer},
    {"RETAIN", KWO_OG_INIT | KWO_OG_GET, nullptr, get_retain},
    {"X_SYNCHRONIZE", KWO_OG_SET, nullptr, nullptr},
    {"CURRENT_ZOOM", KWO_OG_GET, nullptr, get_zoom},
    {"ZOOM_NSTEP", KWO_OG_GET, nullptr, get_zoom_nstep},
    {"SCREEN_DIMENSIONS", KWO_OG_GET, nullptr, get_screen},
    {"VIEWPORT_DIMENSIONS", KWO_OG_GET, nullptr, get_viewport},
    {nullptr, 0, nullptr, nullptr}};

// The tags of the structure that ALL returns. Some of them, such as PALETTE and QUALITY, are not
// in g_props and come from the other lists of the table. The null ends the list.
const char *const g_all_tags[] = {"COLOR_MODEL", "COMPONENT_VERSION", "CURRENT_ZOOM", "DIMENSIONS", "DISPLAY_NAME",
                                  "FONT_SCALE", "GRAPHICS_TREE", "LINE_QUALITY", "LOCATION",
                                  "MINIMUM_VIRTUAL_DIMENSIONS", "NAME", "N_COLORS", "PALETTE", "QUALITY",
                                  "RENDERER", "RESOLUTION", "RETAIN", "SCREEN_DIMENSIONS", "TITLE", "UNITS",
                                  "VIRTUAL_DIMENSIONS", "VISIBLE_LOCATION", "ZOOM_BASE", "ZOOM_NSTEP", nullptr};

// A restored window gets its device and window back at its first use.
void ready(KWO_HEAPVAR *self) {
  // Methods that need the device call this before they read or write fields, because opening the
  // window refreshes resolution, screen size and dimensions. For other objects it costs one flag
  // test.
  if (!(self->flags & KWO_HV_RESTORED)) return;
  if (!igWindowCreateDevice(self, 0, 1, 0, MSG_RET, nullptr)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
}

}  // namespace

namespace {

struct Descriptor {
  const char *id, *name;
  int type, hide, sensitive;
  const char *description, *enums;
};
// In an enumerated list the position is the stored value, so the order must follow the fields:
// "Software" is RENDERER 1, and "Normalized" is UNITS 3.
const Descriptor g_descriptors[] = {
    {"CURRENT_ZOOM", "Zoom factor", itPropFloat, 0, 0, "Zoom factor", ""},
    {"DIMENSIONS", "Dimensions", itPropUserdef, 1, 0, "Dimensions", ""},
    {"DISPLAY_NAME", "Display name", itPropString, 0, 1, "Name of display", ""},
    {"LOCATION", "Location", itPropUserdef, 1, 0, "Location", ""},
    {"RENDERER", "Renderer", itPropEnumlist, 0, 1, "Renderer", "OpenGL,Software"},
    {"RETAIN", "Retain", itPropEnumlist, 0, 1, "Retain", "No backing,Server/Window,KWO"},
    {"TITLE", "Title", itPropString, 0, 1, "Window Title", ""},
    {"UNITS", "Units", itPropEnumlist, 0, 1, "Units", "Device,Inches,Centimeters,Normalized"},
    {"VIRTUAL_DIMENSIONS", "Virtual dimensions", itPropUserdef, 1, 0, "Dimensions of virtual canvas", ""},
    {"VISIBLE_LOCATION", "Visible location", itPropUserdef, 1, 0,
     "Lower-left corner of visible portion of scrolled window", ""}};

}  // namespace

void igWindowRegisterProperties(KWO_HEAPVAR *self) {
  // An object reference built on the stack, since the descriptor routine wants a variable and not
  // an id. It holds no data of its own and needs no release.
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = self->id;
  for (const Descriptor &d : g_descriptors)
    KWO_itCreatePropertyDescriptor(&cell, d.id, d.name, d.type, d.hide, d.sensitive, 0, d.description, d.enums, 0, 0,
                                   0);
}

namespace {

// INIT's steps; a draw widget gives its renderer and retain value (below 0:
// the keywords or the preferences decide).
int init_device(KWO_HEAPVAR *self, KWO_OG_CALL *call, const igWindowWidgetParams *given, int action,
                KWO_MSG_ERRSTATE *errstate) {
  if (*flags_of(self) & kFlagInitDone) return 1;
  // Later lines win over earlier ones: the preference, then the RENDERER keyword, then a draw
  // widget's value if it is not negative.
  KWO_LONG renderer = KWO_PrefValueKWO_GR_WIN_RENDERER();
  if (KWO_VARIABLE *v = KWO_ogKw(call, "RENDERER")) renderer = og::long64_of(v) ? 1 : 0;
  if (given && given->renderer >= 0) renderer = given->renderer ? 1 : 0;
  if (!igSrcDestInit(self, call, device_name(renderer), action, errstate)) return 0;
  *og::i16(self, "KWOGRWINDOWVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  KWO_ogStoreText(og::str(self, "TITLE"), "");
  // Zero has a meaning in these fields: no canvas, no minimum, and a window size left for the
  // device to settle. The defaults must be in place before igWindowSetProperty lays the keywords
  // over them.
  for (const char *f : {"LOCATION", "ORIGINAL_VIRTUAL_DIMENSIONS", "VIRTUAL_DIMENSIONS", "VISIBLE_LOCATION",
                        "MINIMUM_VIRTUAL_DIMENSIONS", "DIMENSIONS"})
    flt(self, f)[0] = flt(self, f)[1] = 0;
  *dbl(self, "CURRENT_ZOOM") = 1.0;
  *dbl(self, "ZOOM_BASE") = 2.0;
  *og::lng(self, "UNITS") = 0;
  *og::lng(self, "RETAIN") = -1;
  *og::i16(self, "ZOOM_NSTEP") = 0;
  KWO_VARIABLE *dn = KWO_ogKw(call, "DISPLAY_NAME");
  KWO_ogStoreText(og::str(self, "DISPLAYNAME"), dn ? og::text_of(dn).c_str() : "");
  if (KWO_VARIABLE *v = KWO_ogKw(call, "EXTERNAL_WINDOW")) *l64(self, "EXTERNAL_WINDOW") = og::long64_of(v);
  // The message comes whenever PIXMAP is given, even as 0. The flag serves only to let GETPROPERTY
  // answer.
  if (KWO_VARIABLE *v = KWO_ogKw(call, "PIXMAP")) {
    if (og::long64_of(v)) *flags_of(self) |= kFlagPixmap;
    KWO_Message(KWO_M_GR2_PIXMAP_OBSOLETE, MSG_INFO);
  }
  *og::lng(self, "RENDERER") = renderer;
  *og::lng(self, "INDEX") = new_index(self);
  if (KWO_VARIABLE *v = KWO_ogKw(call, "RETAIN")) {
    // Any negative value becomes -1, the mark for the preference. A value such as 5 passes through
    // here and is cut to 2 by requested_retain.
    const KWO_LONG64 r = og::long64_of(v);
    *og::lng(self, "RETAIN") = static_cast<KWO_LONG>(r == 2 ? 2 : (r < 0 ? -1 : r));
  }
  if (given) {
    // A widget's window has either the full backing of 2 or none: a request for 1 becomes 0.
    if (given->retain >= 0) *og::lng(self, "RETAIN") = given->retain == 2 ? 2 : 0;
    if (given->color_model == 1) *og::lng(self, "COLORMODEL") = 1;
    *flags_of(self) |= kFlagWidget;
  }
  auto fail = [&] {
    KWO_ogSetRef(og::ref(self, "GRAPHICS_TREE"), 0);  // the caller's picture is let go, not destroyed
    igWindowDestroyDevice(self, MSG_INFO);
  };
  // An error raised with a long jump arrives as a C++ exception. The device is taken down first
  // and the exception is then passed on.
  try {
    if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) igWindowRegisterProperties(self);
    // Suppressed, so that a refused keyword comes back in call->error and the device can be
    // destroyed before the error is raised.
    igWindowSetProperty(self, call, 1, MSG_SUPPRESS);
  } catch (...) {
    fail();
    throw;
  }
  if (call->error) {
    // Must precede KWO_ogRaise, which does not come back here when the action is a long jump.
    fail();
    KWO_ogRaise(call, action);
    return 0;
  }
  *og::ref(self, "SELF") = self->id;
  // Keeps the device that igSrcDestInit made and does not open the window. window_init and
  // igWindowInitWidget do that themselves, the latter after it has set the size.
  if (!igWindowCreateDevice(self, 1, 0, 0, action, errstate)) {
    fail();
    return 0;
  }
  *og::lng(self, "RETAIN") = settled_retain(self);
  *flags_of(self) |= kFlagInitDone;
  return 1;
}

}  // namespace

int igWindowInitDevice(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate) {
  return init_device(self, call, nullptr, action, errstate);
}

// ---- the window of a draw widget

KWO_HEAPVAR *igWindowNewObject(const char *class_name) {
  // An empty or null name means the plain class; a derived class is accepted as well.
  const std::string name = class_name && *class_name ? class_name : "KWOGRWINDOW";
  Tmp cls(KWO_StrToSTRING(name.c_str()));
  KWO_HEAPVAR *self = KWO_ObjNewCreateBaseVar(cls.v);
  if (!self) return nullptr;
  // The class can be tested only on the finished object. One of another class is deleted again and
  // null is returned, before the flag below is written into a field it would not have.
  if (!KWO_ogIsA(self->id, "KWOGRWINDOW")) {
    KWO_HeapVarDelete(self->id, nullptr, 0);
    KWO_Message(KWO_M_OBJ_NOTSUPERCLASS, MSG_RET, "KWOgrWindow", name.c_str());
    return nullptr;
  }
  *flags_of(self) |= kFlagWidget;
  return self;
}

int igWindowInitWidget(KWO_HEAPVAR *self, const igWindowWidgetParams *params, int action,
                       KWO_MSG_ERRSTATE *errstate) {
  // An empty call marked as INIT: the shared steps run as if no keyword had been given, and only
  // `params` and the preferences decide.
  KWO_OG_CALL call{};
  call.table = g_table;
  call.mask = KWO_OG_INIT;
  if (!init_device(self, &call, params, action, errstate)) return 0;
  // Between the two steps on purpose: init_device sets DIMENSIONS to 0, and igWindowRealize reads
  // it. UNITS is still 0 here, so width and height are pixels.
  flt(self, "DIMENSIONS")[0] = static_cast<float>(params->width);
  flt(self, "DIMENSIONS")[1] = static_cast<float>(params->height);
  if (!igWindowRealize(self, action, errstate)) {
    igWindowDestroyDevice(self, MSG_INFO);
    return 0;
  }
  if (KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(igSrcDestDev(self))) {
    // The draw widget shows the picture: no frame of its own, but the screen
    // still hears of every frame (it paints the widget).
    kwo_dswin::hide_from_screen(w);
    w->state |= KWO_DSWIN_WIDGET | KWO_DSWIN_GIVEN;
    w->shown = 1;
  }
  return 1;
}

int igWindowScreenIndex(KWO_HEAPVAR *self) {
  // The result carries KWO_GUI_OG_BIT on top of the window's index. A null object, a device
  // without a window context and a negative index all give -1.
  KWO_DS_WINCONTEXT *w = self ? KWO_DsWinContextOf(igSrcDestDev(self)) : nullptr;
  return w && w->index >= 0 ? static_cast<int>(KWO_GUI_OG_BIT | static_cast<uint32_t>(w->index)) : -1;
}

void igWindowWidgetResize(KWO_HEAPVAR *self, int width, int height) {
  KWO_DS_WINCONTEXT *w = self ? KWO_DsWinContextOf(igSrcDestDev(self)) : nullptr;
  // An empty or negative size is ignored and the window keeps the one it has.
  if (!w || width <= 0 || height <= 0) return;
  kwo_dswin::take_size(w, width, height);
}

extern "C" void KWO_igWindowUpdateRect(KWO_DS_CONTEXT *dev, int32_t x, int32_t y, int32_t w, int32_t h) {
  // News from the device, in pixels, is written into the fields in the object's units.
  // igWindowApplyGeometry is not called, so the device's own change is not sent back to it as a
  // request.
  KWO_HEAPVAR *s = igSrcDestFindByDevice(dev);
  if (!s || !KWO_ogIsA(s->id, "KWOGRWINDOW")) return;
  flt(s, "CLIENTDIMENSIONS")[0] = static_cast<float>(w);
  flt(s, "CLIENTDIMENSIONS")[1] = static_cast<float>(h);
  double f[2];
  unit_factors(s, 0, units_of(s), f);
  flt(s, "LOCATION")[0] = static_cast<float>(x * f[0]);
  flt(s, "LOCATION")[1] = static_cast<float>(y * f[1]);
  flt(s, "DIMENSIONS")[0] = static_cast<float>(w * f[0]);
  flt(s, "DIMENSIONS")[1] = static_cast<float>(h * f[1]);
}

namespace {

// ---- methods

KWO_VARIABLE *window_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // The result need not be tested: with MSG_LONGJMP a failure does not return to this line.
  igWindowInitDevice(self, &call, MSG_LONGJMP, nullptr);
  // With NO_REALIZE set the object is complete but has no window, and kFlagRealized stays clear.
  KWO_VARIABLE *nr = KWO_ogKw(&call, "NO_REALIZE");
  if (!nr || !og::long64_of(nr)) {
    KWO_MSG_ERRSTATE es{};
    // The error is held in `es` so that the device can be destroyed before it is thrown; thrown at
    // once, it would leave the device behind.
    if (!igWindowRealize(self, MSG_SUPPRESS, &es)) {
      igWindowDestroyDevice(self, MSG_INFO);
      KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
    }
  }
  return KWO_GettmpLong(1);
}

void window_cleanup(int, KWO_VARIABLE *argv[], char *) { igWindowDestroyDevice(KWO_ogSelf(argv[0]), MSG_LONGJMP); }

void window_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  // Comes before any answer, so that a restored window reports the geometry of its new device and
  // not the saved one.
  ready(self);
  KWO_ogAnswer(&call, self, g_props);
  // The window's own keywords are answered first, then the base's, and ALL last.
  igSrcDestGetProperty(self, &call, MSG_LONGJMP);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void window_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  ready(self);
  igWindowSetProperty(self, &call, 0, MSG_LONGJMP);
}

KWO_VARIABLE *window_restore(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // Nothing to do for a live window, which counts as success. A failed restore returns 0 to the
  // caller, where ready would raise an error.
  if (!(self->flags & KWO_HV_RESTORED)) return KWO_GettmpLong(1);
  return KWO_GettmpLong(igWindowCreateDevice(self, 0, 1, 0, MSG_RET, nullptr));
}

KWO_VARIABLE *window_getdimensions(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  ready(self);
  const float *dims = flt(self, "DIMENSIONS");
  const double *res = dbl(self, "RESOLUTION");
  const float *sd = flt(self, "SCREENDIMENSIONS");
  float out[2];
  for (int i = 0; i < 2; ++i) {
    double m = 1.0;
    switch (units_of(self)) {
      case 1: m = res[i] / 2.54; break;
      case 2: m = res[i]; break;
      case 3: m = sd[i]; break;
      default: break;
    }
    out[i] = static_cast<float>(dims[i] * m);
  }
  const float *vd = flt(self, "VIRTUAL_DIMENSIONS"), *mv = flt(self, "MINIMUM_VIRTUAL_DIMENSIONS"),
              *ov = flt(self, "ORIGINAL_VIRTUAL_DIMENSIONS");
  const double zoom = *dbl(self, "CURRENT_ZOOM");
  float v[2], m[2], o[2];
  for (int i = 0; i < 2; ++i) {
    // A canvas that was not set is reported as the size of the window, and an original that was
    // not set is worked out from the canvas: 800 at zoom 2 gives 400. The fields themselves stay
    // unchanged.
    v[i] = vd[i] != 0 ? vd[i] : out[i];
    m[i] = mv[i];
    o[i] = ov[i] != 0 ? ov[i] : static_cast<float>(v[i] / zoom);
  }
  auto put = [&](const char *kw, const float *x) {
    // Only the keywords the caller passed are filled.
    if (KWO_VARIABLE *k = KWO_ogKw(&call, kw)) KWO_VarCopy(vector_of(TYP_FLOAT, x, 2), k);
  };
  put("VIRTUAL_DIMENSIONS", v);
  put("MINIMUM_VIRTUAL_DIMENSIONS", m);
  put("ORIGINAL_VIRTUAL_DIMENSIONS", o);
  put("VISIBLE_LOCATION", flt(self, "VISIBLE_LOCATION"));
  return vector_of(TYP_FLOAT, out, 2);
}

// A missing argument counts as 0.
int flag_arg(int argc, KWO_VARIABLE *argv[]) { return argc > 1 && og::long64_of(argv[1]) ? 1 : 0; }

// Mode 0 is iconify and mode 1 is show. Without the window extension the call does nothing.
void window_show_mode(KWO_HEAPVAR *self, int mode, int on) {
  ready(self);
  if (KWO_DS_WINEXT *ext = ext_of(self)) ext->Show(igSrcDestDev(self), mode, on);
}
void window_iconify(int argc, KWO_VARIABLE *argv[], char *) {
  window_show_mode(KWO_ogSelf(argv[0]), 0, flag_arg(argc, argv));
}
void window_show(int argc, KWO_VARIABLE *argv[], char *) {
  window_show_mode(KWO_ogSelf(argv[0]), 1, flag_arg(argc, argv));
}

void zoom_to_steps(KWO_HEAPVAR *self) {
  // Base 2 gives 4 for step 2 and 0.25 for step -2. The zoom is computed afresh from the step
  // count, so steps in and out return to exactly 1 at step 0.
  const int n = *og::i16(self, "ZOOM_NSTEP");
  const double b = *dbl(self, "ZOOM_BASE");
  *dbl(self, "CURRENT_ZOOM") = n == 0 ? 1.0 : (n > 0 ? std::pow(b, n) : 1.0 / std::pow(b, -n));
  igWindowApplyZoom(self, MSG_LONGJMP);
}
void window_zoomin(int, KWO_VARIABLE *argv[], char *) { igWindowZoomStep(KWO_ogSelf(argv[0]), 1); }
void window_zoomout(int, KWO_VARIABLE *argv[], char *) { igWindowZoomStep(KWO_ogSelf(argv[0]), -1); }

// Keywords of the methods with keywords of their own.
struct ZoomKw {
  int free_required;
  KWO_VARIABLE *reset;
};
struct CursorKw {
  int free_required;
  KWO_VARIABLE *hide, *hotspot, *image, *mask, *show, *standard;
};
struct RegisterKw {
  int free_required;
  KWO_VARIABLE *hotspot, *mask, *overwrite;
};
#define ZK(f) reinterpret_cast<char *>(offsetof(ZoomKw, f))
#define CK(f) reinterpret_cast<char *>(offsetof(CursorKw, f))
#define RK(f) reinterpret_cast<char *>(offsetof(RegisterKw, f))
KWO_KWDEF g_zoom_kw[] = {{"RESET", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, ZK(reset)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_cursor_kw[] = {{"HIDE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, CK(hide)},
                           {"HOTSPOT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, CK(hotspot)},
                           {"IMAGE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, CK(image)},
                           {"MASK", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, CK(mask)},
                           {"SHOW", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, CK(show)},
                           {"STANDARD", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, CK(standard)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_register_kw[] = {{"HOTSPOT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, RK(hotspot)},
                             {"MASK", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, RK(mask)},
                             {"OVERWRITE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, RK(overwrite)},
                             {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef ZK
#undef CK
#undef RK

// A keyword passed with an undefined variable counts as not given.
bool given(KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }
bool set(KWO_VARIABLE *v) { return given(v) && og::long64_of(v) != 0; }

double double_of(KWO_VARIABLE *v) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  Tmp g(d != v ? d : nullptr);
  // An array stands for its first element.
  return (d->flags & VAR_ARRAY) ? reinterpret_cast<const double *>(d->value.arr->data)[0] : d->value.d;
}

void window_setcurrentzoom(int argc, KWO_VARIABLE *argv[], char *argk) { igWindowSetCurrentZoom(argc, argv, argk); }

}  // namespace

void igWindowZoomStep(KWO_HEAPVAR *self, int step) {
  // A step leads to a whole power of ZOOM_BASE, whatever zoom was set directly. After a zoom of 3
  // with base 2 the step count is 2, so the next step in gives 8.
  ready(self);
  *og::i16(self, "ZOOM_NSTEP") = static_cast<KWO_INT>(*og::i16(self, "ZOOM_NSTEP") + step);
  zoom_to_steps(self);
}

void igWindowSetCurrentZoom(int argc, KWO_VARIABLE *argv[], char *argk) {
  ZoomKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, g_zoom_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(plain[0]);
  ready(self);
  // RESET returns to zoom 1 before the argument count is looked at, so a zoom value passed along
  // with it is ignored.
  if (set(kw.reset)) {
    *og::i16(self, "ZOOM_NSTEP") = 0;
    *dbl(self, "CURRENT_ZOOM") = 1.0;
    igWindowApplyZoom(self, MSG_LONGJMP);
    return;
  }
  // The count includes the object itself, so 2 means that exactly one zoom value was given.
  if (n != 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  const double z = double_of(plain[1]);
  // Also refuses NaN. The logarithm below needs a positive value.
  if (!(z > 0)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, KWO_VarName(plain[1]));
  *dbl(self, "CURRENT_ZOOM") = z;
  *og::i16(self, "ZOOM_NSTEP") =
      z == 1.0 ? 0 : static_cast<KWO_INT>(std::log(z) / std::log(*dbl(self, "ZOOM_BASE")) + 0.5);
  igWindowApplyZoom(self, MSG_LONGJMP);
}

namespace {

// 16 rows of a cursor image as INT (false when it has not 16 elements).
bool rows16(KWO_VARIABLE *v, uint16_t out[16]) {
  if (!(v->flags & VAR_ARRAY)) return false;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_INT);
  Tmp g(c != v ? c : nullptr);
  // Counted in elements after conversion to 16-bit integers, so each element is one whole row of
  // 16 pixels.
  if (c->value.arr->n_elts != 16) return false;
  std::memcpy(out, c->value.arr->data, 16 * sizeof(uint16_t));
  return true;
}

// A hot spot that is absent or has too few elements becomes 0, 0, and a scalar serves both
// coordinates. Fractions are cut off.
void two_longs(KWO_VARIABLE *v, int32_t out[2]) {
  double d[2] = {0, 0};
  if (given(v) && two_doubles(v, d)) {
    out[0] = static_cast<int32_t>(d[0]);
    out[1] = static_cast<int32_t>(d[1]);
  } else {
    out[0] = out[1] = 0;
  }
}

struct StdCursor {
  const char *name;
  int32_t code;
};
// The order matters, because window_setcurrentcursor takes the first name that begins with the
// given text: "I" finds IBEAM before ICON, and "SIZE_N" finds SIZE_NW.
const StdCursor kStdCursors[] = {{"CROSSHAIR", 0x8},    {"ARROW", 0x80},      {"IBEAM", 0x100},
                                 {"UP_ARROW", 0x200},   {"MOVE", 0x400},      {"ICON", 0x800},
                                 {"SIZE_NW", 0x1000},   {"SIZE_SE", 0x2000},  {"SIZE_NE", 0x4000},
                                 {"SIZE_SW", 0x8000},   {"SIZE_EW", 0x10000}, {"SIZE_NS", 0x20000},
                                 {"ORIGINAL", 0x4}};

void cursor_request(KWO_HEAPVAR *self, int32_t code, const KWO_DS_CURSOR_REQUEST *rq) {
  if (KWO_DS_WINEXT *ext = ext_of(self)) ext->SetCursor(igSrcDestDev(self), code, rq);
}

// A window drawn into another program's window: that program shows the
// cursor, so the bridge and the host are told its name: the whole standard
// name that was chosen (the bridge knows those), or the registered name in
// upper case, as REGISTER_CURSOR told the host.
void tell_cursor_owner(KWO_HEAPVAR *self, const char *name) {
  const int64_t external = *l64(self, "EXTERNAL_WINDOW");
  if (!external) return;
  KWO_UicbBMLNotify(static_cast<int64_t>(self->id), "SetCurrentCursor", name);
  // The notice above goes out in any case; the variables for the host are built only if a host is
  // listening.
  if (!KWO_UicbHaveKWONotify()) return;
  Tmp handle(KWO_GettmpULong64(static_cast<KWO_ULONG64>(external)));
  Tmp text(KWO_StrToSTRING(name));
  KWO_UicbKWONotify("GrWindowSetCurrentCursor", handle.v, text.v);
}

void window_setcurrentcursor(int argc, KWO_VARIABLE *argv[], char *argk) {
  CursorKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, g_cursor_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(plain[0]);
  ready(self);
  KWO_DS_CURSOR_REQUEST rq{};
  // One source decides the shape: STANDARD before IMAGE, and IMAGE before a name. MASK and HOTSPOT
  // count only together with IMAGE.
  if (given(kw.standard)) {
    cursor_request(self, 16, &rq);
  } else if (given(kw.image)) {
    // rq only points at these arrays, so they have to exist while cursor_request runs.
    uint16_t image[16], mask[16];
    if (!rows16(kw.image, image)) KWO_Message(KWO_M_GR2_BADCURSORARR, MSG_LONGJMP);
    rq.image = image;
    if (given(kw.mask)) {
      if (!rows16(kw.mask, mask)) KWO_Message(KWO_M_GR2_BADCURSORARR, MSG_LONGJMP);
      rq.mask = mask;
      rq.hasMask = 1;
    }
    two_longs(kw.hotspot, rq.hot);
    cursor_request(self, 0x20, &rq);
  } else if (n > 1) {
    const std::string name = og::upper(og::text_arg(plain[1], true));
    // An empty name leaves the cursor as it is and raises no error.
    if (!name.empty()) {
      int32_t code = 0;
      const char *chosen = name.c_str();
      for (const StdCursor &c : kStdCursors)
        if (std::strncmp(c.name, name.c_str(), name.size()) == 0) {
          code = c.code;
          chosen = c.name;
          break;
        }
      if (code) {
        cursor_request(self, code, &rq);
      } else {
        // The address of the hashed identifier is the key. register_cursor stores under the same
        // key, made from the same upper-case text, which is how the two meet.
        KWO_IDENT *id = KWO_IdentHash(name.c_str(), static_cast<int>(name.size()), 0, MSG_LONGJMP, nullptr);
        if (!id || !KWO_CursorKnown(reinterpret_cast<int64_t>(id)))
          KWO_Message(KWO_M_CRSUNKNOWN, MSG_LONGJMP, name.c_str());
        rq.name = reinterpret_cast<int64_t>(id);
        cursor_request(self, 0x80000, &rq);
      }
      tell_cursor_owner(self, chosen);
    }
  }
  // Applied after the shape, so one call can choose a cursor and show it. SHOW wins when both are
  // set.
  if (set(kw.show)) cursor_request(self, 2, &rq);
  else if (set(kw.hide)) cursor_request(self, 1, &rq);
}

// REGISTER_CURSOR, name, image: the cursor under the name for every window,
// and its picture as text for the host.
void register_cursor(int argc, KWO_VARIABLE *argv[], char *argk) {
  RegisterKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, g_register_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  // REGISTER_CURSOR is a plain routine without an object, so both positions are real arguments.
  if (n < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  if (plain[0]->type != TYP_STRING) KWO_MessageVE_REQSTR(plain[0], MSG_LONGJMP);
  if (!(plain[1]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(plain[1], MSG_LONGJMP);
  const std::string name = og::upper(og::text_arg(plain[0], true));
  KWO_IDENT *id = KWO_IdentHash(name.c_str(), static_cast<int>(name.size()), 0, MSG_LONGJMP, nullptr);
  uint16_t image[16], mask[16];
  if (!rows16(plain[1], image)) KWO_Message(KWO_M_GR2_BADCURSORARR, MSG_LONGJMP);
  const bool has_mask = given(kw.mask);
  if (has_mask && !rows16(kw.mask, mask)) KWO_Message(KWO_M_GR2_BADCURSORARR, MSG_LONGJMP);
  int32_t hot[2];
  two_longs(kw.hotspot, hot);
  // Keeps the hot spot inside the 16 x 16 picture: 20 becomes 15 and -3 becomes 0.
  for (int32_t &h : hot) h = std::clamp(h, 0, 15);
  if (KWO_UicbHaveKWONotify()) {
    Tmp n1(KWO_StrToSTRING(name.c_str()));
    Tmp d1(KWO_StrToSTRING(igCursorDescription(image, has_mask ? mask : nullptr, hot).c_str()));
    KWO_UicbKWONotify("GrWindowDefineCursor", n1.v, d1.v);
  }
  // A null mask means that none was given. By this point every argument has been checked, so a bad
  // image or mask leaves nothing registered.
  KWO_CursorRegister(reinterpret_cast<int64_t>(id), image, has_mask ? mask : nullptr, hot[0], hot[1],
                     set(kw.overwrite) ? 1 : 0);
}

void window_onexpose(int, KWO_VARIABLE *argv[], char *) {
  // Called by name on the object, so a derived class's own DRAW is the one that runs.
  KWO_ObjCallMethodByStringEx("DRAW", KWO_ogSelf(argv[0])->id, nullptr, 0, nullptr, nullptr, 1);
}

void window_onresize(int argc, KWO_VARIABLE *argv[], char *) {
  if (argc < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  igWindowOnResize(KWO_ogSelf(argv[0]), argv[1], argv[2]);
}

void window_nothing(int, KWO_VARIABLE *[], char *) {}

// The two numbers are the least and greatest argument counts, and for methods they include the
// object: SHOW takes 2, itself and its flag. g_functions is registered as functions, the other
// tables as procedures.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(window_init), "KWOGRWINDOW::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(window_restore), "KWOGRWINDOW::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(window_getdimensions), "KWOGRWINDOW::GETDIMENSIONS", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(window_cleanup), "KWOGRWINDOW::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(window_getproperty), "KWOGRWINDOW::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(window_setproperty), "KWOGRWINDOW::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(window_iconify), "KWOGRWINDOW::ICONIFY", 2, 2, 0, nullptr},
    {OG_FN(window_show), "KWOGRWINDOW::SHOW", 2, 2, 0, nullptr},
    {OG_FN(window_setcurrentcursor), "KWOGRWINDOW::SETCURRENTCURSOR", 1, 2, OG_KW, nullptr},
    {OG_FN(window_setcurrentzoom), "KWOGRWINDOW::SETCURRENTZOOM", 1, 2, OG_KW, nullptr},
    {OG_FN(window_zoomin), "KWOGRWINDOW::ZOOMIN", 1, 1, 0, nullptr},
    {OG_FN(window_zoomout), "KWOGRWINDOW::ZOOMOUT", 1, 1, 0, nullptr},
    {OG_FN(window_onexpose), "KWOGRWINDOW::ONEXPOSE", 5, 5, 0, nullptr},
    {OG_FN(window_onresize), "KWOGRWINDOW::ONRESIZE", 3, 3, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONENTER", 1, 1, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONEXIT", 1, 1, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONMOUSEDOWN", 6, 6, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONMOUSEUP", 4, 4, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONMOUSEMOTION", 4, 4, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONKEYBOARD", 9, 9, 0, nullptr},
    {OG_FN(window_nothing), "KWOGRWINDOW::ONSCROLL", 3, 3, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_routines[] = {
    {OG_FN(register_cursor), "REGISTER_CURSOR", 2, 2, OG_KW, nullptr},
};

}  // namespace

void igWindowGetPropertyMethod(int argc, KWO_VARIABLE *argv[], char *argk) { window_getproperty(argc, argv, argk); }
void igWindowSetPropertyMethod(int argc, KWO_VARIABLE *argv[], char *argk) { window_setproperty(argc, argv, argk); }

void igWindowOnResize(KWO_HEAPVAR *self, KWO_VARIABLE *width, KWO_VARIABLE *height) {
  ready(self);
  float *dims = flt(self, "DIMENSIONS");
  int changes = 0;
  KWO_VARIABLE *v[2] = {width, height};
  for (int i = 0; i < 2; ++i) {
    const float x = static_cast<float>(double_of(v[i]));
    // If the fields already hold the reported size, for instance because KWO_igWindowUpdateRect
    // stored it, no bit is set and the device is not asked again.
    if (x != dims[i]) changes |= 0x100 << i;
    dims[i] = x;
  }
  if (changes) igWindowApplyGeometry(self, changes, MSG_LONGJMP, nullptr);
}

// The text picture of a 16 x 16 cursor: '#' set, '.' clear, ' ' masked
// out, '$' at the hot spot (line hot[0], column hot[1]); the two bytes of
// a row are exchanged, least significant bit leftmost.
std::string igCursorDescription(const uint16_t image[16], const uint16_t *mask, const int32_t hot[2]) {
  std::string out;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      // Columns 0 to 7 show bits 8 to 15, and columns 8 to 15 show bits 0 to 7. A row of 0x0100
      // therefore has its '#' in column 0, and 0x0001 has it in column 8.
      const int bit = c < 8 ? c + 8 : c - 8;
      const bool m = mask ? ((mask[r] >> bit) & 1) : true;
      char ch = !m ? ' ' : (((image[r] >> bit) & 1) ? '#' : '.');
      // The hot spot is written last and covers the pixel's own character, even where the mask
      // leaves it out.
      if (r == hot[0] && c == hot[1]) ch = '$';
      out += ch;
    }
    out += '\n';
  }
  return out;
}

void og_window_init() {
  // Joins the window's own keywords with those of the destination base and the component into one
  // table, so that a single parse accepts them all.
  const KWO_OG_PROP *lists[] = {g_props, igSrcDestProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRWINDOW", lists, 3);
  og::register_table("KWOGRWINDOW", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_ogAddMethods(g_routines, 0, static_cast<int>(sizeof g_routines / sizeof g_routines[0]));
}
