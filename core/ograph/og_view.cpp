// KWOgrView: a viewport of a destination showing a view volume through an
// orthogonal or perspective projection. Its properties, the viewport in
// pixels in every UNITS, the volume and projection matrix, and its DRAW:
// the device set-up, the erase, the lighting pass and the models.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "kwo/dgraphics.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_view.h"
#include "og_view_util.h"
#include "values/fp_to_int.h"

using og::Tmp;

namespace {

// Built by og_view_init, which has to run before INIT, SETPROPERTY or GETPROPERTY is called.
KWO_OG_TABLE *g_table = nullptr;
int g_sticky_precision = 0;  // the precision new views start with

// These look the tag up by name on every call, unlike the Tag overloads of og_util.h, so the name
// may come from a variable, as in set_pair.
double *dbl(KWO_HEAPVAR *hv, const char *tag) { return static_cast<double *>(KWO_ogTag(hv, tag)); }
float *flt(KWO_HEAPVAR *hv, const char *tag) { return static_cast<float *>(KWO_ogTag(hv, tag)); }

// n values of v as doubles; false (after -164 naming kw) for another count.
bool read_values(KWO_VARIABLE *v, double *out, KWO_MEMINT n, const char *kw, KWO_OG_CALL *call) {
  // A scalar counts as one value, so it is refused where a pair or a rectangle is wanted.
  const KWO_MEMINT have = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  if (have != n) {
    og_view::refuse(call, KWO_M_VECTOR_WRONGLEN, static_cast<int>(n), kw);
    return false;
  }
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  // The temporary is freed when a conversion made one; a value that is already DOUBLE stays with
  // its owner.
  Tmp guard(d != v ? d : nullptr);
  const double *src = (d->flags & VAR_ARRAY) ? reinterpret_cast<const double *>(d->value.arr->data) : &d->value.d;
  std::copy(src, src + n, out);
  return true;
}

// Copies raw bytes without conversion, so T has to be the C type that matches the type code:
// double for TYP_DOUBLE, float for TYP_FLOAT. The caller receives a temporary.
template <typename T> KWO_VARIABLE *vector_of(int type, const T *values, int n) {
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(type, n, KWO_ARR_INI_NOP, &out);
  std::memcpy(data, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}

// ---- setters, applied in table order

int set_center(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  // Bit 0 of VIEWFLAGS says that the centre was given explicitly. While it is clear,
  // igViewUpdateEye derives the centre from VIEW. A scalar of any value clears the bit, so the -1
  // that get_center answers can be passed back in.
  KWO_LONG *flags = og::lng(s, "VIEWFLAGS");
  if (!(v->flags & VAR_ARRAY)) {
    *flags &= ~1;
    return 1;
  }
  double c[2];
  // The values are read into a local first, so a wrong count leaves both the old centre and the
  // flag as they were.
  if (!read_values(v, c, 2, "CENTER", call)) return 0;
  double *eye = dbl(s, "EYE");
  eye[0] = c[0];
  eye[1] = c[1];
  *flags |= 1;
  return 1;
}
int set_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  return og_view::set_color(og::ref(s, "COLOR"), v, call) ? 1 : 0;
}
// The two-value float fields stored as given.
int set_pair(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call, const char *kw, const char *tag) {
  double p[2];
  // Nothing is stored unless both values were read. They are narrowed to float here, so a DOUBLE
  // input reads back in single precision.
  if (!read_values(v, p, 2, kw, call)) return 0;
  float *f = flt(s, tag);
  f[0] = static_cast<float>(p[0]);
  f[1] = static_cast<float>(p[1]);
  return 1;
}
int set_depth_cue(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_pair(s, v, c, "DEPTH_CUE", "DEPTH_CUE"); }
int set_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_pair(s, v, c, "DIMENSIONS", "DIMENSIONS");
}
int set_location(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_pair(s, v, c, "LOCATION", "LOCATION"); }
int set_oblique(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_pair(s, v, c, "OBLIQUE", "OBLIQUE"); }
// Reduces the value to 0 or 1, because igViewSetup compares PRECISION with exactly 1.
int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *og::lng(s, "PRECISION") = og::long64_of(v) != 0 ? 1 : 0;
  return 1;
}
// Changes no existing view, not even the one it is called on: view_fields copies the setting into
// PRECISION when it fills in a view's defaults.
int set_sticky(KWO_HEAPVAR *, KWO_VARIABLE *v, KWO_OG_CALL *) {
  g_sticky_precision = og::long64_of(v) != 0 ? 1 : 0;
  return 1;
}
int set_eye(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const double e = KWO_DoubleScalar(v);
  // Written as a negated test so that a NaN is refused along with zero and negative distances. The
  // distance is a divisor in volume and igViewSetup.
  if (!(e > 0.0)) {
    og_view::refuse(call, KWO_M_GR2_VOL_BADVAL, "EYE", "greater than 0.0");
    return 0;
  }
  // EYE holds three doubles: the centre's x and y, which set_center writes, and the distance from
  // the view plane at index 2.
  dbl(s, "EYE")[2] = e;
  return 1;
}
// Stores the value without a range check. For PROJECTION this means that anything but 1 or 2 is
// kept, and volume then falls back to a volume measured in pixels.
int set_long(KWO_HEAPVAR *s, KWO_VARIABLE *v, const char *tag) {
  *og::lng(s, tag) = static_cast<KWO_LONG>(og::long64_of(v));
  return 1;
}
int set_projection(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_long(s, v, "PROJECTION"); }
int set_transparent(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_long(s, v, "TRANSPARENT"); }
int set_units(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) { return og::set_units(s, v, call); }
int set_viewplane_rect(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  double r[4];
  if (!read_values(v, r, 4, "VIEWPLANE_RECT", call)) return 0;
  // A width or height that is not positive, or is NaN, replaces the whole rectangle, origin
  // included: {5, 5, 0, 3} is stored as {-1, -1, 2, 2}. The setter still succeeds.
  if (!(r[2] > 0.0) || !(r[3] > 0.0)) {
    r[0] = r[1] = -1.0;
    r[2] = r[3] = 2.0;
  }
  std::memcpy(dbl(s, "VIEW"), r, sizeof r);
  return 1;
}
int set_zclip(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  double z[2];
  if (!read_values(v, z, 2, "ZCLIP", call)) return 0;
  // The near value must be the larger one: {1, -1} is stored, while {-1, 1} or an equal pair gives
  // the message and leaves the old range in place. It returns 1 all the same, so this is not a
  // refusal.
  if (!(z[0] > z[1])) {
    KWO_Message(KWO_M_GR2_VIEW_BADZCLIP, MSG_RET);
    return 1;
  }
  std::memcpy(dbl(s, "ZCLIP"), z, sizeof z);
  return 1;
}

// ---- getters

KWO_VARIABLE *get_center(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // A centre derived from VIEW is reported as the scalar -1, not as its coordinates; only an
  // explicit centre comes back as a pair.
  if (!(*og::lng(s, "VIEWFLAGS") & 1)) return KWO_GettmpLong(-1);
  return vector_of(TYP_DOUBLE, dbl(s, "EYE"), 2);
}
KWO_VARIABLE *get_color(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *c = og_view::color_copy(*og::ref(s, "COLOR"));
  if (c) return c;
  // Without a colour the answer depends on the caller: a fresh temporary with no value set when
  // out is given, otherwise the LONG -1.
  return out ? KWO_Gettmp() : KWO_GettmpLong(-1);
}
KWO_VARIABLE *get_floats(KWO_HEAPVAR *s, const char *tag) { return vector_of(TYP_FLOAT, flt(s, tag), 2); }
KWO_VARIABLE *get_depth_cue(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_floats(s, "DEPTH_CUE"); }
KWO_VARIABLE *get_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_floats(s, "DIMENSIONS"); }
KWO_VARIABLE *get_location(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_floats(s, "LOCATION"); }
KWO_VARIABLE *get_oblique(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_floats(s, "OBLIQUE"); }
KWO_VARIABLE *get_double(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "PRECISION"));
}
KWO_VARIABLE *get_eye(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(dbl(s, "EYE")[2]); }
KWO_VARIABLE *get_projection(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "PROJECTION"));
}
KWO_VARIABLE *get_transparent(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "TRANSPARENT"));
}
KWO_VARIABLE *get_units(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*og::lng(s, "UNITS")); }
KWO_VARIABLE *get_viewplane_rect(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_DOUBLE, dbl(s, "VIEW"), 4);
}
KWO_VARIABLE *get_zclip(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return vector_of(TYP_DOUBLE, dbl(s, "ZCLIP"), 2); }

// The table is passed on without a count, so the row of nulls has to stay last. ORV_STICKY_DOUBLE
// has no getter and can be given but not read back.
const KWO_OG_PROP g_props[] = {
    {"CENTER", 7, set_center, get_center},
    {"COLOR", 7, set_color, get_color},
    {"DEPTH_CUE", 7, set_depth_cue, get_depth_cue},
    {"DIMENSIONS", 7, set_dimensions, get_dimensions},
    {"DOUBLE", 7, set_double, get_double},
    {"ORV_STICKY_DOUBLE", KWO_OG_INIT | KWO_OG_SET, set_sticky, nullptr},
    {"EYE", 7, set_eye, get_eye},
    {"LOCATION", 7, set_location, get_location},
    {"OBLIQUE", 7, set_oblique, get_oblique},
    {"PROJECTION", 7, set_projection, get_projection},
    {"TRANSPARENT", 7, set_transparent, get_transparent},
    {"UNITS", 7, set_units, get_units},
    {"VIEWPLANE_RECT", 7, set_viewplane_rect, get_viewplane_rect},
    {"ZCLIP", 7, set_zclip, get_zclip},
    {nullptr, 0, nullptr, nullptr}};
// The names reported by GETPROPERTY's ALL, ended by a null. COMPONENT_VERSION, HIDE, NAME and
// PARENT have no row in g_props, and ORV_STICKY_DOUBLE is left out because it cannot be read.
const char *const g_all_tags[] = {"CENTER",   "COLOR", "COMPONENT_VERSION", "DEPTH_CUE",   "DIMENSIONS", "DOUBLE",
                                  "EYE",      "HIDE",  "LOCATION",          "NAME",        "OBLIQUE",    "PARENT",
                                  "PROJECTION", "TRANSPARENT", "UNITS",     "VIEWPLANE_RECT", "ZCLIP",   nullptr};

// Counted with std::size in view_init, so there is no closing row. The choices of an enumerated
// property stand in the order of its stored values: for PROJECTION, 0 is None, 1 Orthogonal and 2
// Perspective, and for UNITS, 0 is Device and 3 Normalized.
const og_view::Descriptor g_descriptors[] = {
    {"COLOR", "Background color", itPropColor, 0, 1, 1, "Background color", ""},
    {"DEPTH_CUE", "Depth cue", itPropUserdef, 1, 0, 1, "Depth cue Z-range", ""},
    {"DIMENSIONS", "Viewport dimensions", itPropUserdef, 1, 0, 1, "Viewport dimensions", ""},
    {"DOUBLE", "Double precision", itPropBoolean, 0, 1, 1, "Use double-precision transforms", ""},
    {"EYE", "Eye distance", itPropFloat, 0, 1, 1, "Distance of eye from view plane", ""},
    {"LOCATION", "Viewport location", itPropUserdef, 1, 0, 1, "Lower left corner of viewport", ""},
    {"PROJECTION", "Projection", itPropEnumlist, 0, 1, 1, "Projection", "None,Orthogonal,Perspective"},
    {"TRANSPARENT", "Transparent", itPropBoolean, 0, 1, 0, "Disable the viewport erase", ""},
    {"UNITS", "Units", itPropEnumlist, 0, 1, 1, "Units of measurement for view", "Device,Inches,Centimeters,Normalized"},
    {"VIEWPLANE_RECT", "Viewplane rectangle", itPropUserdef, 1, 0, 1, "X/Y rectangle for view volume", ""},
    {"ZCLIP", "Z clipping", itPropUserdef, 1, 0, 1, "Near/Far Z clipping for view volume", ""},
};

// Shared by INIT and SETPROPERTY. The container's own properties are set here for SETPROPERTY
// only.
void view_set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call, bool initializing, int action) {
  KWO_ogApply(call, s, g_props);
  double *eye = dbl(s, "EYE");
  const double *z = dbl(s, "ZCLIP");
  // Checked after all setters have run, so EYE and ZCLIP given in one call are judged by their
  // final values. The eye must lie beyond the near plane or the near distance in volume would not
  // be positive: with the eye at 4, a ZCLIP of {5, -1} moves it to 5.1 and gives a message.
  if (z[0] >= eye[2]) {
    eye[2] = z[0] + 0.1;
    KWO_Message(KWO_M_GR2_VIEW_BADEYEZCLIP, MSG_RET);
  }
  if (!initializing) igContainerSetProperty(s, call, action);
}

// Serves both the CLEANUP method and the steps handed to init_class. The view's hold on its colour
// is given up through the field before the container is cleaned up.
void view_cleanup(KWO_HEAPVAR *s) {
  og_view::drop_color(og::ref(s, "COLOR"));
  igContainerCleanup(s);
}

// ---- viewport arithmetic

bool banded_draw(const KWO_DS_CONTEXT *dev) {
  // Both flags are needed: a banded device that is not drawing is treated like an ordinary one,
  // and so is a missing device.
  return dev && (dev->flags & KWO_DS_BANDED) && (dev->flags & KWO_DS_DRAWING);
}

// Clipped viewport: abs in drawable pixels, rel as the device gets it.
// The view's viewport in drawable pixels and the area it may cover: the
// drawable, or the current band of a banded draw.
struct Placement {
  // Position, then width and height. It is not yet clipped and may reach outside lo and hi.
  float vp[4];
  float lo[2], hi[2];
  bool relative;  // the device takes band-relative rectangles
};
Placement placement(KWO_HEAPVAR *view, KWO_HEAPVAR *dest) {
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  const float *cd = flt(dest, "CLIENTDIMENSIONS");
  const bool banded = banded_draw(dev);
  Placement p{{0, 0, 0, 0}, {0, 0}, {cd[0], cd[1]}, banded && dev->bandState[1] == 0};
  // In a banded draw the full viewport is asked for, since the default answer would be the band
  // itself and there would be nothing to clip against.
  KWO_igViewGetViewport(view, dest, p.vp, banded ? 1 : 0);
  if (banded) {
    for (int k = 0; k < 2; k++) {
      // The band is stored as position and size, and becomes two corners here: a band at y 100
      // with height 50 gives lo 100 and hi 150.
      p.lo[k] = dev->bandRect[k];
      p.hi[k] = dev->bandRect[k] + dev->bandRect[k + 2];
    }
  }
  return p;
}

// Cuts the view's viewport to the area that placement allows. The sizes can come out negative for
// a viewport outside that area, so view_draw asks igViewIsVisible first.
void clipped_viewport(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, float abs[4], float rel[4]) {
  const Placement p = placement(view, dest);
  const float *vp = p.vp, *lo = p.lo, *hi = p.hi;
  for (int k = 0; k < 2; k++) {
    abs[k] = std::max(vp[k], lo[k]);
    float w = std::min(vp[k] + vp[k + 2], hi[k]) - abs[k];
    // A fractional size is rounded up so that a partly covered last pixel is included. A viewport
    // from -10 with width 50.5 on a drawable 100 wide starts at 0 and has 40.5 left, which becomes
    // 41.
    if (w != std::floor(w)) w = std::floor(w) + 1;
    abs[k + 2] = w;
  }
  std::memcpy(rel, abs, 4 * sizeof(float));
  if (p.relative) {
    // Only the origin moves, the size stays: in a band that starts at y 100, a viewport clipped to
    // y 120 is handed to the device as y 20.
    rel[0] -= lo[0];
    rel[1] -= lo[1];
  }
}

// Fills vol as left, right, bottom, top, near, far, with near and far as distances from the eye.
// Setup and the projection matrix both take their numbers from here, which keeps the drawn picture
// and the reported matrix on the same rules.
void volume(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, double vol[6], int unclipped) {
  const KWO_LONG proj = *og::lng(view, "PROJECTION");
  const double *eye = dbl(view, "EYE"), *vr = dbl(view, "VIEW"), *z = dbl(view, "ZCLIP");
  // Without a projection, one unit is one pixel: the volume runs from 0 to the viewport's width
  // and height and from -1 to 1 in depth. In a banded draw the sizes are those of the band.
  if (proj != 1 && proj != 2) {
    float vp[4];
    KWO_igViewGetViewport(view, dest, vp, 0);
    const double v[6] = {0, vp[2], 0, vp[3], -1, 1};
    std::memcpy(vol, v, sizeof v);
    return;
  }
  // ZCLIP is measured from the view plane, the volume from the eye: with the eye at 4, a ZCLIP of
  // {1, -1} gives near 3 and far 5.
  vol[4] = eye[2] - z[0];
  vol[5] = eye[2] - z[1];
  if (unclipped) {
    vol[0] = vr[0] - eye[0];
    vol[1] = vol[0] + vr[2];
    vol[2] = vr[1] - eye[1];
    vol[3] = vol[2] + vr[3];
  } else {
    // The visible span of the viewport maps onto the centred view-plane
    // rectangle; a CENTER away from the VIEW centre shifts the unclipped
    // volume only (GETCTM and the like), as the draw has always done.
    float vp[4], abs[4], rel[4];
    // The whole viewport is needed even in a banded draw, because the fractions below are shares
    // of it.
    KWO_igViewGetViewport(view, dest, vp, banded_draw(igSrcDestDev(dest)) ? 1 : 0);
    clipped_viewport(view, dest, abs, rel);
    for (int k = 0; k < 2; k++) {
      const double span = vr[k + 2], full = vp[k + 2];
      // For a viewport 200 wide from 0, of which 50 to 150 is visible, and a span of 2, from is
      // 0.5 and to is 1.5, so the volume runs from -0.5 to 0.5. A viewport of no size gives 0 for
      // both instead of a division by zero.
      const double from = full != 0 ? (abs[k] - vp[k]) * span / full : 0;
      const double to = full != 0 ? (abs[k] - vp[k] + abs[k + 2]) * span / full : 0;
      vol[2 * k] = from - span / 2;
      vol[2 * k + 1] = to - span / 2;
    }
  }
  if (proj == 2) {
    // The rectangle is given at the view plane, but a frustum takes its sides at the near plane,
    // so they shrink in proportion to the distance: eye 4 and near clip 1 give a factor of 3 / 4 =
    // 0.75.
    const double f = (eye[2] - z[0]) / eye[2];
    for (int k = 0; k < 4; k++) vol[k] *= f;
  }
}

// ---- DRAW

// Undoes what a view draw left on the device, also when an error unwinds.
struct ViewDrawState {
  DIST *dist;
  KWO_DS_CONTEXT *dev;
  bool patched = false;
  ~ViewDrawState() {
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_LIGHTPASS);
    // Set to zero, not counted down; this undoes the increment in igViewSetup.
    dev->viewDepth = 0;
    // The managed model view is ended only if igViewSetup reported that it began one.
    if (patched) KWO_DS_EndManagedModelView(dist, dev);
  }
};

// Draws the view on the destination: set-up and erase first, then the eye transform, then the
// children in one or two passes, and last the device calls that close what was opened.
void view_draw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // Comes before any field is read, so that a restored view has had its first-use step by the time
  // its visibility is worked out.
  og::settle_restored(self);
  KWO_HEAPVAR *dest = og_view::dest_arg(argc, argv);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // Leaves before the state object exists, so a view outside the drawable or the current band does
  // not touch the device.
  if (!igViewIsVisible(self, dest)) return;
  // Made ahead of igViewSetup so that its destructor also covers an error raised during the
  // set-up.
  ViewDrawState state{dist, dev};
  float clipped[4];
  state.patched = igViewSetup(self, dest, clipped) != 0;
  // The erase has to follow igViewSetup, which chooses the background colour on the destination
  // and fills in the clipped rectangle in the device's own coordinates.
  if (!*og::lng(self, "TRANSPARENT")) {
    const int32_t r[4] = {kwo_values::fp_to_i32(clipped[0]), kwo_values::fp_to_i32(clipped[1]),
                          kwo_values::fp_to_i32(clipped[2]), kwo_values::fp_to_i32(clipped[3])};
    igSrcDestClear(dest, r, 1);
  }
  const double *eye = dbl(self, "EYE");
  double t[16];
  KWO_MMIdentity_d(t);
  // Elements 12 to 14 hold the translation, which moves the eye to the origin. With the eye at (0,
  // 0, 4), a point on the view plane lands at z -4, between the near distance 3 and the far
  // distance 5 of the default volume.
  t[12] = -eye[0];
  t[13] = -eye[1];
  t[14] = -eye[2];
  dist->ResetModelView(dev);
  // Paired with the PopMatrix below, so that the eye transform does not outlast the draw.
  dist->PushMatrix(dev, MSG_LONGJMP, nullptr);
  dist->MultMatrix(dev, t);
  KWO_VARIABLE dcell, vcell;
  // The children get the destination and this view as their arguments, in cells on the stack that
  // are valid until this method returns.
  KWO_VARIABLE *cargv[2] = {og_view::objref_cell(&dcell, dest->id), og_view::objref_cell(&vcell, self->id)};
  // The children are drawn twice: once with the light-pass flag up, then again with it down for
  // the picture itself. A selection skips the first pass.
  if (!(dev->flags & KWO_DS_SELECTING)) {
    dev->flags |= KWO_DS_LIGHTPASS;
    igContainerDrawChildren(self, 2, cargv, argk);
  }
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_LIGHTPASS);
  igContainerDrawChildren(self, 2, cargv, argk);
  // Flushed while the view's matrices are still in force. ResetProjection comes last and closes
  // the projection that igViewSetup began.
  dist->Flush(dev);
  dist->PopMatrix(dev, MSG_LONGJMP, nullptr);
  dist->EndView(dev);
  dist->ResetProjection(dev);
}

// ---- methods

void view_fields(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRVIEWVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::lng(s, "PRECISION") = g_sticky_precision;
  double *eye = dbl(s, "EYE");
  eye[0] = eye[1] = 0;
  // Has to stay beyond the near clip default of 1 set below, or view_set_property would correct it
  // and give a message for every new view.
  eye[2] = 4;
  *og::lng(s, "VIEWFLAGS") = 0;
  *og::ref(s, "COLOR") = 0;
  // A DIMENSIONS width of 0 stands for the full size of the drawable, so a new view covers it from
  // the origin.
  for (const char *tag : {"DEPTH_CUE", "DIMENSIONS", "LOCATION", "OBLIQUE"}) flt(s, tag)[0] = flt(s, tag)[1] = 0;
  *og::lng(s, "PROJECTION") = 1;
  *og::lng(s, "TRANSPARENT") = 0;
  *og::lng(s, "UNITS") = 0;
  // The same rectangle that set_viewplane_rect falls back to for a size it cannot use.
  const double vr[4] = {-1, -1, 2, 2}, z[2] = {1, -1};
  std::memcpy(dbl(s, "VIEW"), vr, sizeof vr);
  std::memcpy(dbl(s, "ZCLIP"), z, sizeof z);
}
// The action has no effect here: view_set_property passes it on to the container's setter alone,
// which is skipped while initializing.
void view_init_keywords(KWO_HEAPVAR *s, KWO_OG_CALL *call) { view_set_property(s, call, true, MSG_SUPPRESS); }

// The common class set-up receives this class's own steps: the defaults, the property descriptors,
// the keywords, the name of the colour tag and the clean-up.
KWO_VARIABLE *view_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  const og_view::InitSteps steps{view_fields, g_descriptors, static_cast<int>(std::size(g_descriptors)),
                                 view_init_keywords, "COLOR", view_cleanup};
  return og_view::init_class(argc, argv, argk, g_table, steps);
}

void view_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::with_call(argc, argv, argk, g_table, KWO_OG_SET, [](KWO_HEAPVAR *s, KWO_OG_CALL *call) {
    view_set_property(s, call, false, MSG_LONGJMP);
    // Raised last, after the eye has been checked against the near clip, so a refused keyword does
    // not leave those two fields at odds.
    KWO_ogRaise(call, MSG_LONGJMP);
  });
}

void view_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::with_call(argc, argv, argk, g_table, KWO_OG_GET, [](KWO_HEAPVAR *s, KWO_OG_CALL *call) {
    igContainerGetProperty(s, call);
    KWO_ogAnswer(call, s, g_props);
    // The ALL structure is built only when the keyword is present, and is then copied into the
    // caller's variable.
    if (KWO_VARIABLE *all = KWO_ogKw(call, "ALL")) KWO_VarCopy(KWO_ogAll(call, s, g_all_tags), all);
  });
}

void view_cleanup_method(int, KWO_VARIABLE *argv[], char *) { view_cleanup(KWO_ogSelf(argv[0])); }

// Takes any model, and any container that is not itself a graphics component. A container that is
// a component but not a model is turned away.
bool view_accepts(KWO_HVID id) {
  return KWO_ogIsA(id, "KWOGRMODEL") || (KWO_ogIsA(id, "KWO_CONTAINER") && !KWO_ogIsA(id, "KWOGRCOMPONENT"));
}
void view_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::add_checked(argc, argv, argk, view_accepts, "KWOgrModel or KWO_Container");
}

// The argument counts include the object itself, which arrives as argv[0]; this also holds for the
// procedures below, where ADD and DRAW take self and one more.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(view_init), "KWOGRVIEW::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(view_setproperty), "KWOGRVIEW::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(view_getproperty), "KWOGRVIEW::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(view_cleanup_method), "KWOGRVIEW::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(view_add), "KWOGRVIEW::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(view_draw), "KWOGRVIEW::DRAW", 2, 2, OG_KW, nullptr},
};

}  // namespace

extern "C" {

// Answers position and size in pixels of the drawable. In a banded draw with full at 0 it answers
// the band instead, so callers that need the view's real place pass 1.
void KWO_igViewGetViewport(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, float out[4], int full) {
  const KWO_LONG units = *og::lng(view, "UNITS");
  const float *cd = flt(dest, "CLIENTDIMENSIONS");
  double sx = 1, sy = 1;
  if (units != 0) KWO_GraphUnitScale(units, 0, dbl(dest, "RESOLUTION"), cd[0], cd[1], &sx, &sy);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // A feedback device with a vector scale has its location and size divided by that scale. UNITS 3
  // is exempt.
  if (units != 3 && dev && (dev->flags & KWO_DS_FEEDBACK) && dev->vectorScale != 0) {
    sx /= dev->vectorScale;
    sy /= dev->vectorScale;
  }
  if (banded_draw(dev) && !full) {
    std::memcpy(out, dev->bandRect, 4 * sizeof(float));
    // A device that takes band-relative rectangles sees each band as starting at the origin.
    if (dev->bandState[1] == 0) out[0] = out[1] = 0;
    return;
  }
  const float *loc = flt(view, "LOCATION"), *dim = flt(view, "DIMENSIONS");
  out[0] = static_cast<float>(loc[0] * sx);
  out[1] = static_cast<float>(loc[1] * sy);
  // The width alone decides: {0, 50} covers the whole drawable and the 50 is ignored. LOCATION
  // still applies, so the viewport may then reach past the edge, and clipped_viewport trims it.
  if (dim[0] == 0) {
    out[2] = cd[0];
    out[3] = cd[1];
  } else {
    out[2] = static_cast<float>(dim[0] * sx);
    out[3] = static_cast<float>(dim[1] * sy);
  }
}

// Edges count as inside: a viewport that merely touches the drawable or the band is reported as
// visible.
int igViewIsVisible(KWO_HEAPVAR *view, KWO_HEAPVAR *dest) {
  const Placement p = placement(view, dest);
  const float *vp = p.vp, *lo = p.lo, *hi = p.hi;
  // A viewport that is not a number covers nothing.
  for (int k = 0; k < 2; k++)
    if (!(vp[k] <= hi[k]) || !(vp[k] + vp[k + 2] >= lo[k])) return 0;
  return 1;
}

// Brings derived fields up to date and writes them back to the view, so it must run before the eye
// or the volume is used for a draw.
void igViewUpdateEye(KWO_HEAPVAR *view) {
  double *z = dbl(view, "ZCLIP"), *eye = dbl(view, "EYE");
  const double *vr = dbl(view, "VIEW");
  // An equal pair would make the depth of the volume zero, which the projection divides by, so the
  // default range is put back.
  if (z[0] == z[1]) {
    z[0] = 1;
    z[1] = -1;
  }
  // An explicit CENTER is kept. Otherwise the centre is the middle of VIEW: {0, 0, 4, 2} gives (2,
  // 1). The distance in eye[2] is left alone.
  if (!(*og::lng(view, "VIEWFLAGS") & 1)) {
    eye[0] = vr[0] + vr[2] / 2;
    eye[1] = vr[1] + vr[3] / 2;
  }
}

void igViewGetVolume(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, double vol[6], int unclipped) {
  volume(view, dest, vol, unclipped);
}

// Fills a matrix in OpenGL's column order from the volume. The eye translation is not part of it;
// view_draw applies that to the model view. The volume's width, height and depth are divisors and
// must not be zero.
void KWO_igViewGetProjMat(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, double m[16], int unclipped) {
  double v[6];
  volume(view, dest, v, unclipped);
  const double l = v[0], r = v[1], b = v[2], t = v[3], n = v[4], f = v[5];
  std::memset(m, 0, 16 * sizeof(double));
  if (*og::lng(view, "PROJECTION") == 2) {
    // The perspective form: with near 3 and far 5, m[10] is -4 and m[14] is -15, so z -3 gives -3
    // over w 3, or -1, and z -5 gives 5 over 5, or 1.
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
  } else {
    // The parallel form, where w stays 1: with near 3 and far 5, m[10] is -1 and m[14] is -4,
    // which again takes z -3 to -1 and z -5 to 1.
    m[0] = 2 / (r - l);
    m[5] = 2 / (t - b);
    m[10] = -2 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    m[15] = 1;
  }
}

// Prepares the device for one view and returns nonzero when a managed model view was begun, which
// the caller then has to end. It also raises viewDepth, which ViewDrawState resets in view_draw.
int igViewSetup(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, float clipped[4]) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  float abs[4];
  // The caller gets the rectangle as the device takes it; the one in drawable pixels is not used
  // further here.
  clipped_viewport(view, dest, abs, clipped);
  dev->flags |= KWO_DS_VIEWSET;
  // Runs before the eye is read below, so that the volume and the copy on the device use the
  // current centre.
  igViewUpdateEye(view);
  dist->SetQuality(dev, *og::lng(dest, "QUALITY"));
  dist->SetLineQuality(dev, *og::lng(dest, "LINE_QUALITY"));
  igColor rec{};
  const KWO_HVID cid = *og::ref(view, "COLOR");
  const bool has_color = og_view::color_record(cid, &rec);
  // A null colour tells the destination that the view has none of its own.
  KWO_igSrcDestSetColor(dest, has_color ? &rec : nullptr);
  dist->SetDepthTest(dev, 1);
  dist->SetDepthWrite(dev, 1);
  dist->SetDepthFunc(dev, 2);
  dist->SetLighting(dev, 0, 0);
  const double *eye = dbl(view, "EYE");
  const float *cue = flt(view, "DEPTH_CUE");
  KWO_VARIABLE *cv = og_view::color_value(cid);
  // Depth cueing with a fade colour needs a destination with COLORMODEL 0 and a view colour;
  // otherwise it is set to zeros.
  if (*og::lng(dest, "COLORMODEL") == 0 && cv) {
    UCHAR rgba[4] = {0, 0, 0, 255};
    const UCHAR *c = (cv->flags & VAR_ARRAY) ? reinterpret_cast<const UCHAR *>(cv->value.arr->data) : &cv->value.c;
    const KWO_MEMINT n = (cv->flags & VAR_ARRAY) ? cv->value.arr->n_elts : 1;
    // Missing channels keep their start values: a scalar 200 gives {200, 0, 0, 255}. Elements
    // after the fourth are ignored.
    for (KWO_MEMINT k = 0; k < std::min<KWO_MEMINT>(n, 4); k++) rgba[k] = c[k];
    uint32_t packed;
    // Packed in memory order, so the first byte is red on any machine.
    std::memcpy(&packed, rgba, 4);
    dist->SetDepthCue(dev, static_cast<float>(cue[0] + eye[2]), static_cast<float>(cue[1] + eye[2]), packed);
  } else {
    dist->SetDepthCue(dev, 0, 0, 0);
  }
  dev->viewDepth++;
  double v[6];
  volume(view, dest, v, 0);
  // The device keeps copies of the eye and the view rectangle, so later changes to the view's
  // fields do not reach them until the next set-up.
  std::memcpy(dev->eye, eye, sizeof dev->eye);
  std::memcpy(dev->viewRect, dbl(view, "VIEW"), sizeof dev->viewRect);
  int patched = 0;
  if (*og::lng(view, "PRECISION") == 1) patched = KWO_DS_BeginManagedModelView(dist, dev);
  dist->SetViewport(dev, clipped);
  dist->BeginProjection(dev);
  dist->ResetLights(dev);
  // The pick matrix goes in before the frustum or parallel volume, as it does in OpenGL, so that
  // it narrows the finished projection to the pick box.
  if (dev->flags & KWO_DS_SELECTING) dist->SetPickMatrix(dev, dev->pickBox);
  // Both calls are given the top, v[3], ahead of the bottom, v[2], although the volume holds them
  // the other way round. Every value other than 2 takes the parallel form, including the pixel
  // volume used without a projection.
  if (*og::lng(view, "PROJECTION") == 2)
    dist->SetFrustum(dev, v[0], v[1], v[3], v[2], v[4], v[5]);
  else
    dist->SetOrtho(dev, v[0], v[1], v[3], v[2], v[4], v[5]);
  // The angle in radians that the larger side spans at the eye's distance: a side of 2 seen from 4
  // gives 2 * atan(0.25), about 0.49.
  dev->viewAngle = static_cast<float>(2 * std::atan(std::max(std::fabs(v[3] - v[2]), std::fabs(v[1] - v[0])) / 2 / eye[2]));
  return patched;
}

}  // extern "C"

// Joins the view's properties with those of its base classes in one keyword table, registers the
// table for og::table_of and adds the methods. The count of 3 has to match the lists array.
void og_view_init() {
  const KWO_OG_PROP *lists[] = {g_props, igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRVIEW", lists, 3);
  og::register_table("KWOGRVIEW", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
