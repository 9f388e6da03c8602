// KWOgrVolume: up to four BYTE volumes of one size with two colour and two
// opacity tables, rendered by ray casting; creation, properties, the
// bounds search, clean-up and the upgrade of restored objects. The caster
// is vol_cast.cpp, shading and the distance map vol_shade.cpp, drawing
// and picking vol_draw.cpp.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "vol.h"

namespace {

// Keeps the volume object's record and turns keyword calls into changes of it. vol_init builds the
// keyword tables and registers the methods; INIT and SETPROPERTY run the setters in g_props
// through volume_set_property, and GETPROPERTY runs the getters. Setters write into tagged fields,
// collect errors in the call and mark the object dirty; those that affect the distance map also
// drop it, and build_edm remakes it. The four data slots hold heap ids and share one size in
// LIMITS. A restored object has to pass settle before its fields are used.
KWO_OG_TABLE *g_table = nullptr;
KWO_OG_TABLE *g_bounds_table = nullptr;

using og::lng;
using og::ref;
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
UCHAR *bytes(KWO_HEAPVAR *s, const char *t) { return static_cast<UCHAR *>(KWO_ogTag(s, t)); }
KWO_HVID *slots(KWO_HEAPVAR *s) { return ref(s, "DATA"); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return lng(s, "VOLUMEFLAGS"); }
bool is_array(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) != 0; }
void dirty(KWO_HEAPVAR *s) { KWO_igGraphicSetDirty(s, 1); }
// The distance map is derived from the data, opacity and selection, so setters that change these
// discard it here; the next cast rebuilds it when the hint asks for one.
void drop_edm(KWO_HEAPVAR *s) { og_attr::drop(ref(s, "EDM_VOLUME")); }

// Bits outside mask keep their state, and value must already be shifted into place: flags 1010
// with mask 0011 and value 0101 become 1001.
void set_bits(KWO_HEAPVAR *s, KWO_LONG mask, KWO_LONG value) { *flags_of(s) = (*flags_of(s) & ~mask) | (value & mask); }
void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) { set_bits(s, bit, on ? bit : 0); }

// BOUNDS kept inside the data on every axis: minima and maxima both
// pulled into [0, LIMITS - 1], and a maximum below its minimum raised.
void clamp_bounds(KWO_HEAPVAR *s) {
  KWO_LONG *b = lng(s, "BOUNDS");
  const KWO_LONG *n = lng(s, "LIMITS");
  for (int k = 0; k < 3; ++k) {
    // LIMITS 0, meaning no data yet, gives top 0 and collapses the box to 0. With 10 voxels,
    // minimum 12 and maximum 3 both end at 9.
    const KWO_LONG top = n[k] > 0 ? n[k] - 1 : 0;
    b[k] = std::max<KWO_LONG>(0, std::min(b[k], top));
    b[k + 3] = std::max(b[k], std::min(b[k + 3], top));
  }
}
void whole_bounds(KWO_HEAPVAR *s) {
  KWO_LONG *b = lng(s, "BOUNDS");
  const KWO_LONG *n = lng(s, "LIMITS");
  for (int k = 0; k < 3; ++k) {
    b[k] = 0;
    b[k + 3] = n[k] - 1;
  }
}

// An array keyword of exactly n elements converted into dst.
bool fixed_vector(KWO_VARIABLE *v, int n, int type, void *dst, const char *kw, KWO_OG_CALL *c) {
  // dst stays untouched on refusal, so callers may pass the stored field itself. The element count
  // alone is checked, not the rank: a 2 by 3 array passes where six values are wanted.
  if (!is_array(v)) {
    KWO_ogRefuse(c, KWO_M_NOTARRAY, kw);
    return false;
  }
  if (v->value.arr->n_elts != n) {
    og_gr::refuse(c, KWO_M_GR2_PAT_BADARR, kw, std::to_string(n).c_str());
    return false;
  }
  og::Tmp t;
  KWO_VARIABLE *cv = KWO_VarTypeConvert(v, type);
  if (cv != v) t.v = cv;
  std::memcpy(dst, cv->value.arr->data, static_cast<size_t>(n) * KWO_TypeSizeFunc(static_cast<unsigned>(type)));
  return true;
}

// Refuses an array of the wrong rank (-162 names the count and the value).
int refuse_dims(KWO_OG_CALL *c, int n, const char *name) {
  // The text is formatted into a local error state without being issued, then recorded in the
  // call, where the method raises it later. The result is 0 so that a setter can return it
  // directly.
  KWO_MSG_ERRSTATE st{};
  KWO_MessageSyscode2(KWO_M_ARRAY_MUSTBEND, 0, 0, MSG_SUPPRESS, &st, n, name);
  og_gr::refuse_state(c, st);
  return 0;
}

// igVolumeSetData: slot i from a value.
int set_slot(KWO_HEAPVAR *s, int i, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const char *name = KWO_VarName(v);
  if (!is_array(v) || (v->flags & (VAR_STRUCT | VAR_FILE))) {
    KWO_ogRefuse(c, KWO_M_NOTARRAY, name);
    return 0;
  }
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_dim != 3) return refuse_dims(c, 3, name);
  for (int k = 0; k < 3; ++k)
    if (a->dim[k] >= (int64_t{1} << 31)) {
      KWO_ogRefuse(c, KWO_M_NOMEMINT64, "volume dimensions");
      return 0;
    }
  KWO_VARIABLE *arr = v->type == TYP_BYTE ? v : KWO_VarTypeConvert(v, TYP_BYTE);
  // Holds a BYTE conversion until the function ends; for input that is already BYTE it holds null,
  // because v belongs to the caller.
  og::Tmp converted(arr != v ? arr : nullptr);
  KWO_LONG *n = lng(s, "LIMITS");
  const KWO_LONG d[3] = {static_cast<KWO_LONG>(a->dim[0]), static_cast<KWO_LONG>(a->dim[1]),
                         static_cast<KWO_LONG>(a->dim[2])};
  // Zero LIMITS mean that no array has set the size yet, so the first one defines it.
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
    std::memcpy(n, d, sizeof d);
    whole_bounds(s);
  } else if (n[0] != d[0] || n[1] != d[1] || n[2] != d[2]) {
    // The slots must share one size, so an array of another size empties all four. When DATA0 and
    // DATA1 both arrive with a new size, DATA0 clears and resizes and DATA1 then matches.
    for (int k = 0; k < 4; ++k) og_attr::drop(&slots(s)[k]);
    std::memcpy(n, d, sizeof d);
    // The old BOUNDS may lie outside the new data: start from the whole.
    whole_bounds(s);
  }
  drop_edm(s);
  og_attr::drop(&slots(s)[i]);
  const bool no_copy = KWO_ogKwSet(c, "NO_COPY") != 0;
  // A converted array is already a private copy, so it is moved into the heap variable; the
  // caller's own BYTE array is moved with NO_COPY and copied without it.
  const bool move = arr != v || no_copy;
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, arr, KWO_HVNEW_EXEMPT | (move ? KWO_HVNEW_MOVE : 0), MSG_LONGJMP);
  slots(s)[i] = hv->id;
  // NO_COPY means that the caller gives the array up. Here the move took the converted copy, so
  // the source is deleted to give the same outcome.
  if (arr != v && no_copy && is_array(v)) KWO_Delvar(v);
  dirty(s);
  return 1;
}

// ---- setters, in the order SETPROPERTY applies them

int set_ambient(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!fixed_vector(v, 3, TYP_FLOAT, flt(s, "AMBIENT"), "AMBIENT", c)) return 0;
  dirty(s);
  return 1;
}
// A table is stored as 256 reds, 256 greens and 256 blues, so table 1 starts at byte 768. The
// [256, 3] shape is required because the bytes are copied over in that order.
int set_rgb(KWO_HEAPVAR *s, int t, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const char *name = KWO_VarName(v);
  if (!is_array(v)) {
    KWO_ogRefuse(c, KWO_M_NOTARRAY, name);
    return 0;
  }
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_dim != 2) return refuse_dims(c, 2, name);
  if (a->dim[0] != 256 || a->dim[1] != 3) {
    og_gr::refuse(c, KWO_M_GR2_BAD2DIMS, "RGB_TABLE", "256", "3");
    return 0;
  }
  og::Tmp tmp;
  KWO_VARIABLE *cv = KWO_VarTypeConvert(v, TYP_BYTE);
  if (cv != v) tmp.v = cv;
  std::memcpy(bytes(s, "COLORTABLE") + 768 * t, cv->value.arr->data, 768);
  dirty(s);
  return 1;
}
int set_rgb0(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_rgb(s, 0, v, c); }
int set_rgb1(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_rgb(s, 1, v, c); }

// A LONG keyword whose value must lie in 0..hi (compared unsigned).
bool in_range(KWO_VARIABLE *v, KWO_LONG64 hi, const char *kw, KWO_OG_CALL *c, KWO_LONG *out) {
  const KWO_LONG64 x = og::long64_of(v);
  // Cast to unsigned, -1 becomes the largest 64-bit value, so one comparison refuses negatives
  // too. The output is left alone on refusal.
  if (static_cast<uint64_t>(x) > static_cast<uint64_t>(hi)) {
    KWO_ogRefuse(c, KWO_M_BADARGVAL, kw);
    return false;
  }
  *out = static_cast<KWO_LONG>(x);
  return true;
}
int set_composite(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!in_range(v, 3, "COMPOSITE_FUNCTION", c, lng(s, "COMPOSITEFUNC"))) return 0;
  dirty(s);
  return 1;
}
int set_cutting(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // An undefined value changes nothing, while a scalar clears the planes; get_cutting answers -1
  // for no planes, and that answer can therefore be set back.
  if (v->type == TYP_UNDEFINED) return 1;
  if (!is_array(v)) {
    *lng(s, "NUMCUTPLANES") = 0;
    dirty(s);
    return 1;
  }
  // Four coefficients per plane and six planes at most: 24 values give n / 4 = 6 and pass, 28 are
  // too many, and 10 fail the multiple-of-four test.
  const KWO_MEMINT n = v->value.arr->n_elts;
  if (n % 4) {
    og_gr::refuse(c, KWO_M_GR2_BAD2DIMS, "CUTTING_PLANES", "4", "N");
    return 0;
  }
  if (n / 4 > 6) {
    KWO_MSG_ERRSTATE st{};
    KWO_MessageSyscode2(KWO_M_GR2_VOL_MAXVOL, 0, 0, MSG_SUPPRESS, &st, "CUTTING_PLANES", 6);
    og_gr::refuse_state(c, st);
    return 0;
  }
  og::Tmp tmp;
  KWO_VARIABLE *cv = KWO_VarTypeConvert(v, TYP_FLOAT);
  if (cv != v) tmp.v = cv;
  std::memcpy(flt(s, "CUTPLANES"), cv->value.arr->data, static_cast<size_t>(n) * sizeof(float));
  *lng(s, "NUMCUTPLANES") = static_cast<KWO_LONG>(n / 4);
  dirty(s);
  return 1;
}
int set_depth_cue(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  float *d = flt(s, "DEPTH_CUE");
  if (!fixed_vector(v, 2, TYP_FLOAT, d, "DEPTH_CUE", c)) return 0;
  // Equal ends switch cueing off, which is also the state of the default 0, 0.
  set_flag(s, vol::kDepthCue, !(d[0] == d[1]));  // a NaN counts as different
  dirty(s);
  return 1;
}
int set_hints(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Four bits are kept, so 19 is stored as 3. The map is dropped even when the value is unchanged;
  // draw_cast makes a new one if its hint bit is set.
  set_bits(s, vol::kHintsMask, static_cast<KWO_LONG>(og::long64_of(v) & 15) << vol::kHintsShift);
  drop_edm(s);
  dirty(s);
  return 1;
}
// The keywords that are one bit of VOLUMEFLAGS, listed once for their
// setters and getters.
#define VOL_FLAG_KEYWORDS(X)            \
  X(interpolate, vol::kInterpolate)     \
  X(lighting, vol::kLighting)           \
  X(two_sided, vol::kTwoSided)          \
  X(zbuffer, vol::kZBuffer)             \
  X(zero_skip, vol::kZeroSkip)
// Generates set_interpolate, set_lighting and the rest; any nonzero value sets the bit, so 2 reads
// back as 1.
#define VOL_FLAG_SETTER(name, bit)                                \
  int set_##name(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { \
    set_flag(s, bit, og::long64_of(v) != 0);                      \
    dirty(s);                                                     \
    return 1;                                                     \
  }
VOL_FLAG_KEYWORDS(VOL_FLAG_SETTER)
#undef VOL_FLAG_SETTER

int set_opacity(KWO_HEAPVAR *s, int t, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Table t starts at byte 256 * t. New opacities make the distance map stale, so it is dropped,
  // whereas set_rgb keeps it.
  if (!fixed_vector(v, 256, TYP_BYTE, bytes(s, "OPACITYTABLE") + 256 * t, "OPACITY_TABLE", c)) return 0;
  drop_edm(s);
  dirty(s);
  return 1;
}
int set_opacity0(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_opacity(s, 0, v, c); }
int set_opacity1(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_opacity(s, 1, v, c); }
int set_render_step(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Checked in a local copy, so a refused step leaves the stored one alone. The third step may be
  // as small as 0.001, and the negated test turns away NaN as well.
  float st[3];
  if (!fixed_vector(v, 3, TYP_FLOAT, st, "RENDER_STEP", c)) return 0;
  if (!(st[0] >= 1.0f && st[1] >= 1.0f && st[2] >= 0.001f)) {
    og_gr::refuse(c, KWO_M_GR2_VOL_BADVAL, "RENDER_STEP", "> 1.0");
    return 0;
  }
  std::memcpy(flt(s, "RENDERSTEP"), st, sizeof st);
  dirty(s);
  return 1;
}
int set_data0(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_slot(s, 0, v, c); }
int set_data1(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_slot(s, 1, v, c); }
int set_data2(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_slot(s, 2, v, c); }
int set_data3(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_slot(s, 3, v, c); }
int set_select(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG sel = 0;
  if (!in_range(v, 2, "VOLUME_SELECT", c, &sel)) return 0;
  // The comparison must come before set_bits overwrites the old selection; setting the same
  // selection again keeps the map.
  if (sel != vol::select_of(*flags_of(s))) drop_edm(s);
  set_bits(s, vol::kSelectMask, sel << vol::kSelectShift);
  dirty(s);
  return 1;
}
int set_bounds(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The box is clamped against the current LIMITS, so data must be in place first. BOUNDS stands
  // after DATA0 to DATA3 in g_props, so one call can give both: set_slot may reset the box, and
  // the requested one then replaces it.
  if (!fixed_vector(v, 6, TYP_LONG, lng(s, "BOUNDS"), "BOUNDS", c)) return 0;
  clamp_bounds(s);
  dirty(s);
  return 1;
}

// ---- getters

KWO_VARIABLE *vector_of(int type, int n, const void *src) {
  // Getters built on this return a fresh temporary filled by copying, so changing the result does
  // not change the record.
  KWO_VARIABLE *r = nullptr;
  void *d = KWO_MakeTempVector(type, n, 0, &r);
  std::memcpy(d, src, static_cast<size_t>(n) * KWO_TypeSizeFunc(static_cast<unsigned>(type)));
  return r;
}
KWO_VARIABLE *get_ambient(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, 3, flt(s, "AMBIENT"));
}
KWO_VARIABLE *get_bounds(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return vector_of(TYP_LONG, 6, lng(s, "BOUNDS")); }
KWO_VARIABLE *get_composite(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "COMPOSITEFUNC"));
}
KWO_VARIABLE *get_cutting(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const KWO_LONG n = *lng(s, "NUMCUTPLANES");
  // With no planes the scalar -1 stands in for the array; otherwise the result is 4 by n, four
  // coefficients to a plane.
  if (n <= 0) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = nullptr;
  const KWO_MEMINT dims[2] = {4, n};
  void *d = KWO_MakeTempArray(TYP_FLOAT, 2, dims, 0, &r);
  std::memcpy(d, flt(s, "CUTPLANES"), static_cast<size_t>(4 * n) * sizeof(float));
  return r;
}
KWO_VARIABLE *get_depth_cue(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, 2, flt(s, "DEPTH_CUE"));
}
KWO_VARIABLE *get_hints(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*flags_of(s) & vol::kHintsMask) >> vol::kHintsShift);
}
KWO_VARIABLE *get_select(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(vol::select_of(*flags_of(s)));
}
#define VOL_FLAG_GETTER(name, bit)                                 \
  KWO_VARIABLE *get_##name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { \
    return KWO_GettmpLong((*flags_of(s) & bit) ? 1 : 0);                  \
  }
VOL_FLAG_KEYWORDS(VOL_FLAG_GETTER)
#undef VOL_FLAG_GETTER
KWO_VARIABLE *get_opacity0(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_BYTE, 256, bytes(s, "OPACITYTABLE"));
}
KWO_VARIABLE *get_opacity1(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_BYTE, 256, bytes(s, "OPACITYTABLE") + 256);
}
KWO_VARIABLE *get_render_step(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, 3, flt(s, "RENDERSTEP"));
}
KWO_VARIABLE *rgb_table(KWO_HEAPVAR *s, int t) {
  KWO_VARIABLE *r = nullptr;
  const KWO_MEMINT dims[2] = {256, 3};
  void *d = KWO_MakeTempArray(TYP_BYTE, 2, dims, 0, &r);
  std::memcpy(d, bytes(s, "COLORTABLE") + 768 * t, 768);
  return r;
}
KWO_VARIABLE *get_rgb0(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return rgb_table(s, 0); }
KWO_VARIABLE *get_rgb1(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return rgb_table(s, 1); }
KWO_VARIABLE *get_valid(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_LONG v[4];
  // A slot is valid when its id still leads to a value, so an id that no longer does reads as 0,
  // like an empty slot.
  for (int i = 0; i < 4; ++i) v[i] = og_attr::held(slots(s)[i]) ? 1 : 0;
  return vector_of(TYP_LONG, 4, v);
}
// A slot's array; with NO_COPY the slot gives it up.
KWO_VARIABLE *get_slot(KWO_HEAPVAR *s, int i, KWO_VARIABLE *out, KWO_OG_CALL *c) {
  KWO_VARIABLE *d = og_attr::held(slots(s)[i]);
  if (!d) {
    if (out) KWO_Delvar(out);  // an empty slot leaves the output undefined
    return nullptr;
  }
  // The copy is taken before the slot is dropped, since d points to what the slot holds. LIMITS
  // and BOUNDS stay, so an array of the same size can be put back without resetting the box.
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(d, r);
  if (c && KWO_ogKwSet(c, "NO_COPY")) {
    og_attr::drop(&slots(s)[i]);
    drop_edm(s);
  }
  return r;
}
KWO_VARIABLE *get_data0(KWO_HEAPVAR *s, KWO_VARIABLE *o, KWO_OG_CALL *c) { return get_slot(s, 0, o, c); }
KWO_VARIABLE *get_data1(KWO_HEAPVAR *s, KWO_VARIABLE *o, KWO_OG_CALL *c) { return get_slot(s, 1, o, c); }
KWO_VARIABLE *get_data2(KWO_HEAPVAR *s, KWO_VARIABLE *o, KWO_OG_CALL *c) { return get_slot(s, 2, o, c); }
KWO_VARIABLE *get_data3(KWO_HEAPVAR *s, KWO_VARIABLE *o, KWO_OG_CALL *c) { return get_slot(s, 3, o, c); }

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;

// The row order is a rule, not a matter of taste: DATA0 to DATA3 must precede BOUNDS. VALID_DATA
// can be read but not set, and ALL has no getter because volume_getproperty fills it itself. The
// null row ends the list.
const KWO_OG_PROP g_props[] = {
    {"AMBIENT", kIO, set_ambient, get_ambient},
    {"RGB_TABLE0", kIO, set_rgb0, get_rgb0},
    {"RGB_TABLE1", kIO, set_rgb1, get_rgb1},
    {"COMPOSITE_FUNCTION", kIO, set_composite, get_composite},
    {"CUTTING_PLANES", kIO, set_cutting, get_cutting},
    {"DEPTH_CUE", kIO, set_depth_cue, get_depth_cue},
    {"HINTS", kIO, set_hints, get_hints},
    {"INTERPOLATE", kIO, set_interpolate, get_interpolate},
    {"LIGHTING_MODEL", kIO, set_lighting, get_lighting},
    {"OPACITY_TABLE0", kIO, set_opacity0, get_opacity0},
    {"OPACITY_TABLE1", kIO, set_opacity1, get_opacity1},
    {"RENDER_STEP", kIO, set_render_step, get_render_step},
    {"DATA0", kIO, set_data0, get_data0},
    {"DATA1", kIO, set_data1, get_data1},
    {"DATA2", kIO, set_data2, get_data2},
    {"DATA3", kIO, set_data3, get_data3},
    {"TWO_SIDED", kIO, set_two_sided, get_two_sided},
    {"VOLUME_SELECT", kIO, set_select, get_select},
    {"ZBUFFER", kIO, set_zbuffer, get_zbuffer},
    {"ZERO_OPACITY_SKIP", kIO, set_zero_skip, get_zero_skip},
    {"BOUNDS", kIO, set_bounds, get_bounds},
    {"VALID_DATA", KWO_OG_GET, nullptr, get_valid},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// Fields of the structure returned for ALL, ended by a null. The arrays DATA0 to DATA3 are left
// out; names that g_props lacks, such as XRANGE, have to come from the base lists joined in
// vol_init.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "AMBIENT", "BOUNDS", "CLIP_PLANES", "COLOR", "COMPONENT_VERSION", "COMPOSITE_FUNCTION",
    "CUTTING_PLANES", "DEPTH_CUE", "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "HIDE",
    "HINTS", "INTERPOLATE", "LIGHTING_MODEL", "NAME", "OPACITY_TABLE0", "OPACITY_TABLE1", "PALETTE", "PARENT",
    "RENDER_STEP", "RGB_TABLE0", "RGB_TABLE1", "SHADER", "TWO_SIDED", "VALID_DATA", "VOLUME_SELECT",
    "XCOORD_CONV", "XRANGE", "YCOORD_CONV", "YRANGE", "ZBUFFER", "ZCOORD_CONV", "ZERO_OPACITY_SKIP", "ZRANGE",
    nullptr};

const KWO_OG_PROP g_bounds_props[] = {{"OPACITY", KWO_OG_SET, nullptr, nullptr},
                                      {"RESET", KWO_OG_SET, nullptr, nullptr},
                                      {"VOLUMES", KWO_OG_SET, nullptr, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};

// INIT calls this when REGISTER_PROPERTIES is set. In kProps the rows of type 9 carry
// comma-separated labels in value order, the first standing for 0, so an inserted label would
// shift the meaning of stored values.
void register_properties(KWO_HEAPVAR *s) {
  struct Desc {
    const char *id, *name;
    int type, hide, sensitive, advanced;
    const char *desc, *enums;
  };
  static const Desc kProps[] = {
      {"AMBIENT", "Ambient color", 5, 0, 1, 1, "Color of ambient light (High quality only)", ""},
      {"BOUNDS", "Subvolume bounds", 0, 1, 0, 1, "Sub-volume bounds", ""},
      {"COMPOSITE_FUNCTION", "Composite function", 9, 0, 1, 1, "Composite function (High quality only)",
       "Alpha blending,Maximum intensity projection,Alpha sum,Average intensity"},
      {"CUTTING_PLANES", "Cutting planes", 0, 1, 0, 1, "Cutting plane coefficients", ""},
      {"DEPTH_CUE", "Depth cue range", 0, 1, 0, 1, "Depth cue range", ""},
      {"HINTS", "Acceleration hints", 9, 0, 1, 1, "Acceleration hints (High quality only)",
       "Disable,Euclidean distance map (EDM),Multiple CPU,EDM and Multiple CPU"},
      {"INTERPOLATE", "Interpolation", 9, 0, 1, 0, "Interpolation method", "Nearest neighbor,Trilinear"},
      {"LIGHTING_MODEL", "Use lighting", 1, 0, 1, 1, "Lighting model (High quality only)", ""},
      {"RENDER_STEP", "XYZ render step", 0, 1, 0, 1, "XYZ render step", ""},
      {"TWO_SIDED", "Voxel gradient", 9, 0, 1, 1, "Use two-sided voxel gradient (High quality only)",
       "One-sided,Two-sided"},
      {"ZBUFFER", "Update Z Buffer", 1, 0, 1, 1, "Update Z Buffer", ""},
      {"ZERO_OPACITY_SKIP", "Skip zero opacity", 1, 0, 1, 1, "Skip zero opacity voxels", ""},
  };
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = s->id;
  for (const Desc &d : kProps)
    KWO_itCreatePropertyDescriptor(&cell, d.id, d.name, d.type, d.hide, d.sensitive, d.advanced, d.desc, d.enums, 0, 0,
                                   0);
}

void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRVOLUMEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *ref(s, "EDM_VOLUME") = 0;
  *flags_of(s) = 0;
  // These fields must be set before a setter or clean-up runs: set_slot takes zero LIMITS as no
  // size yet, and og_attr::drop is handed the slot and map ids.
  for (int k = 0; k < 3; ++k) {
    flt(s, "AMBIENT")[k] = 255;
    flt(s, "RENDERSTEP")[k] = 1;
    lng(s, "LIMITS")[k] = 0;
    flt(s, "DIMENSIONS")[k] = 0;
  }
  *lng(s, "COMPOSITEFUNC") = 0;
  flt(s, "DEPTH_CUE")[0] = flt(s, "DEPTH_CUE")[1] = 0;
  for (int i = 0; i < 4; ++i) slots(s)[i] = 0;
  for (int i = 0; i < 6; ++i) lng(s, "BOUNDS")[i] = 0;
  UCHAR *ct = bytes(s, "COLORTABLE"), *op = bytes(s, "OPACITYTABLE");
  // Six planes, three for each of the two colour tables, and each a ramp where index i gives i, so
  // the default colours are greys. Both opacity tables start with the same ramp.
  for (int p = 0; p < 6; ++p)
    for (int i = 0; i < 256; ++i) ct[256 * p + i] = static_cast<UCHAR>(i);
  for (int i = 0; i < 256; ++i) op[i] = op[256 + i] = static_cast<UCHAR>(i);
  *lng(s, "NUMCUTPLANES") = 0;
}

// Applies the volume's own keywords, then those of the base graphic unless init is set, since
// KWO_igGraphicInit has received the call already. Errors gather in call->error and are raised at
// the end; with MSG_SUPPRESS the caller has to look at the result or the call.
int volume_set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  KWO_ogApply(call, s, g_props);
  const KWO_LONG *n = lng(s, "LIMITS");
  // The range covers whole voxels: 64 voxels give 0 to 64, not 63. It is renewed on each call
  // because a data setter may have changed LIMITS.
  if (n[0] || n[1] || n[2]) igGraphicSetXYZRange(s, 0, n[0], 0, n[1], 0, n[2]);
  if (!init) KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

int volume_restore(KWO_HEAPVAR *s, int no_register, int action, KWO_MSG_ERRSTATE *es) {
  if (!KWO_igGraphicRestore(s, no_register, action, es)) return 0;
  // Marks the stored arrays as exempt, as set_slot asks for when it creates them; ids that are
  // zero or not found are skipped.
  for (int i = 0; i < 4; ++i)
    if (KWO_HEAPVAR *hv = slots(s)[i] ? KWO_HeapVarHashFind(slots(s)[i]) : nullptr) hv->flags |= KWO_HV_EXEMPT;
  if (KWO_HEAPVAR *hv = *ref(s, "EDM_VOLUME") ? KWO_HeapVarHashFind(*ref(s, "EDM_VOLUME")) : nullptr)
    hv->flags |= KWO_HV_EXEMPT;
  og::settle_restored(s);
  return 1;
}

int volume_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *es) {
  // An object still marked as restored is restored first, and a failure there ends the clean-up.
  // no_register is 1 here and 0 in settle, where the object stays in use.
  if ((s->flags & KWO_HV_RESTORED) && !volume_restore(s, 1, action, es)) return 0;
  KWO_MSG_ERRSTATE st{};
  KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
  for (int i = 0; i < 4; ++i) og_attr::drop(&slots(s)[i]);
  drop_edm(s);
  return KWO_igGraphicCleanup(s, action, es);
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  vol::settle(s, MSG_LONGJMP);
  return s;
}

KWO_VARIABLE *volume_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  if (!KWO_igGraphicInit(s, &call, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(&call, MSG_LONGJMP);
    return KWO_GettmpLong(0);
  }
  // Defaults come before the try block, because volume_cleanup drops the slot and map ids and
  // needs them initialized.
  set_defaults(s);
  try {
    // Positional arguments 1 to 4 go to slots 0 to 3, ahead of the keywords, so BOUNDS in the same
    // call is clamped to their size. The first refusal stops the loop and stays in call for the
    // check below.
    for (int i = 1; i < n && i < 5; ++i)
      if (plain[i] && !set_slot(s, i - 1, plain[i], &call)) break;
    if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) register_properties(s);
    volume_set_property(s, &call, 1, MSG_SUPPRESS);
  } catch (...) {
    volume_cleanup(s, MSG_INFO, nullptr);
    throw;
  }
  if (call.error) {
    // Clean-up has to come before KWO_ogRaise, which with MSG_LONGJMP leaves this method.
    volume_cleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(&call, MSG_LONGJMP);
    return KWO_GettmpLong(0);
  }
  igGraphicSetReady(s, 1);
  dirty(s);
  return KWO_GettmpLong(1);
}

void volume_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  volume_set_property(s, &k.call, 0, MSG_LONGJMP);
}

void volume_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL");
  // The structure is built before the single keywords are answered, so its VALID_DATA shows the
  // slots as they were before DATA0 with NO_COPY empties one. It is copied to the caller last and
  // st releases it.
  og::Tmp st(all ? KWO_ogAll(&k.call, s, g_all_tags) : nullptr);
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  if (all) KWO_VarCopy(st.v, all);
}

void volume_cleanup_method(int, KWO_VARIABLE *argv[], char *) {
  volume_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr);
}

// COMPUTEBOUNDS: the smallest box holding every voxel whose opacity
// exceeds the threshold, over all slots that hold data.
void volume_compute_bounds(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_bounds_table, argc, argv, argk, KWO_OG_SET);
  KWO_LONG threshold = 0;
  if (KWO_VARIABLE *v = KWO_ogKw(&k.call, "OPACITY")) threshold = static_cast<KWO_LONG>(og::long64_of(v));
  // By default slot 0 has to hold data. want decides which slots must be filled; the search itself
  // looks at each slot that has data.
  KWO_LONG want[4] = {1, 0, 0, 0};
  if (KWO_VARIABLE *v = KWO_ogKw(&k.call, "VOLUMES")) {
    if (!is_array(v)) {
      KWO_Message(KWO_M_NOTARRAY, MSG_RET, "VOLUMES");
    } else {
      og::Tmp tmp;
      KWO_VARIABLE *cv = KWO_VarTypeConvert(v, TYP_LONG);
      if (cv != v) tmp.v = cv;
      const KWO_MEMINT n = std::min<KWO_MEMINT>(cv->value.arr->n_elts, 4);
      for (int i = 0; i < 4; ++i) want[i] = i < n ? reinterpret_cast<KWO_LONG *>(cv->value.arr->data)[i] : 0;
    }
  }
  KWO_LONG *b = lng(s, "BOUNDS");
  const KWO_LONG *n = lng(s, "LIMITS");
  if (KWO_ogKwSet(&k.call, "RESET")) {
    whole_bounds(s);
    return;
  }
  const UCHAR *d[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = vol::slot_data(s, i);
    if (want[i] && !d[i]) {
      KWO_Message(KWO_M_GR2_VOL_NODATA, MSG_RET, "A selected volume");
      return;
    }
  }
  const UCHAR *op = bytes(s, "OPACITYTABLE");
  const bool pairwise = vol::select_of(*flags_of(s)) == 1;
  bool visible[4][256];
  // Visibility is decided once per byte value instead of per voxel. With selection 1 slot 1 uses
  // the second opacity table; the other cases use the first. The test is strict: with threshold 0
  // and the default ramp, value 0 is invisible and 1 is visible.
  for (int i = 0; i < 4; ++i)
    for (int v = 0; v < 256; ++v) visible[i][v] = op[(pairwise && i == 1 ? 256 : 0) + v] > threshold;
  const int64_t nx = n[0], ny = n[1], nz = n[2];
  // Whether plane k of axis a holds a visible voxel of a slot with data.
  auto occupied = [&](int a, int64_t kk) {
    const int64_t size[3] = {nx, ny, nz};
    const int u = (a + 1) % 3, w = (a + 2) % 3;
    for (int64_t p = 0; p < size[u]; ++p)
      for (int64_t q = 0; q < size[w]; ++q) {
        int64_t c[3];
        c[a] = kk;
        c[u] = p;
        c[w] = q;
        // x runs fastest: with nx 10 and ny 20, voxel (3, 2, 1) is at 3 + 20 + 200 = 223. The
        // 64-bit factors keep large volumes from overflowing.
        const int64_t idx = c[0] + c[1] * nx + c[2] * nx * ny;
        for (int i = 0; i < 4; ++i)
          if (d[i] && visible[i][d[i][idx]]) return true;
      }
    return false;
  };
  // Minima climb from 0 to n - 2 at most. The bound is written before the test, so it holds the
  // plane where the search stopped: with 10 planes, 3 to 6 of them occupied, the result is 3.
  for (int a = 0; a < 3; ++a) {
    if (n[a] < 2) continue;
    for (KWO_LONG kk = 0; kk <= n[a] - 2; ++kk) {
      b[a] = kk;
      if (occupied(a, kk)) break;
    }
  }
  // Maxima come down from n - 1 and stop one above the minimum, which must therefore be known. In
  // the same example the result is 6; with plane 3 alone occupied it is 4, so an axis of two or
  // more planes keeps a box at least two thick.
  for (int a = 0; a < 3; ++a) {
    if (b[a] >= n[a] - 1) continue;
    for (KWO_LONG kk = n[a] - 1; kk >= b[a] + 1; --kk) {
      b[a + 3] = kk;
      if (occupied(a, kk)) break;
    }
  }
  dirty(s);
}

void volume_extract_slice(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_GR2_UNIMPLEMENTED, MSG_RET, "Slice Extraction");
}

// The argument counts include the object itself: INIT takes it and up to four volumes, PICKVOXEL
// takes it with destination, view and point.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(volume_init), "KWOGRVOLUME::INIT", 1, 5, OG_KW, nullptr},
    {OG_FN(vol::pick_voxel), "KWOGRVOLUME::PICKVOXEL", 4, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(volume_setproperty), "KWOGRVOLUME::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(volume_getproperty), "KWOGRVOLUME::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(volume_cleanup_method), "KWOGRVOLUME::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(volume_compute_bounds), "KWOGRVOLUME::COMPUTEBOUNDS", 1, 1, OG_KW, nullptr},
    {OG_FN(volume_extract_slice), "KWOGRVOLUME::EXTRACTSLICE", 5, 5, OG_KW, nullptr},
    {OG_FN(vol::draw_self), "KWOGRVOLUME::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace vol {

const UCHAR *slot_data(KWO_HEAPVAR *s, int i) {
  const KWO_HVID id = slots(s)[i];
  // An empty slot gives null, while an id whose value is gone is an error that jumps out. The
  // returned pointer belongs to the heap variable and is good while the slot keeps it.
  if (!id) return nullptr;
  KWO_VARIABLE *v = og_attr::held(id);
  if (!v) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_HeapVarName(id, 1, 1));
    return nullptr;
  }
  return is_array(v) ? reinterpret_cast<const UCHAR *>(v->value.arr->data) : nullptr;
}

void read_record(KWO_HEAPVAR *s, Record &r) {
  // Tables and vectors are copied, so the caster works on a snapshot; edm is the exception, a
  // borrowed pointer that drop_edm ends.
  r.flags = *flags_of(s);
  r.composite = *lng(s, "COMPOSITEFUNC");
  std::memcpy(r.bounds, lng(s, "BOUNDS"), sizeof r.bounds);
  std::memcpy(r.limits, lng(s, "LIMITS"), sizeof r.limits);
  std::memcpy(r.colors, bytes(s, "COLORTABLE"), sizeof r.colors);
  std::memcpy(r.opacity, bytes(s, "OPACITYTABLE"), sizeof r.opacity);
  std::memcpy(r.step, flt(s, "RENDERSTEP"), sizeof r.step);
  r.ncut = std::max<KWO_LONG>(0, std::min<KWO_LONG>(6, *lng(s, "NUMCUTPLANES")));
  std::memcpy(r.cut, flt(s, "CUTPLANES"), sizeof r.cut);
  std::memcpy(r.ambient, flt(s, "AMBIENT"), sizeof r.ambient);
  KWO_VARIABLE *e = og_attr::held(*ref(s, "EDM_VOLUME"));
  r.edm = e && is_array(e) ? reinterpret_cast<const UCHAR *>(e->value.arr->data) : nullptr;
}

void build_edm(KWO_HEAPVAR *s, bool discard) {
  if (discard || !(*flags_of(s) & kHintEDM)) {
    drop_edm(s);
    return;
  }
  const KWO_LONG *n = lng(s, "LIMITS");
  if (!n[0] || !n[1] || !n[2]) return;
  KWO_VARIABLE *e = og_attr::held(*ref(s, "EDM_VOLUME"));
  // A map that is still there can be refilled in place: set_slot drops it whenever data arrives,
  // so its size matches LIMITS.
  if (!e || !is_array(e)) {
    drop_edm(s);
    KWO_VARIABLE *t = nullptr;
    const KWO_MEMINT dims[3] = {n[0], n[1], n[2]};
    if (!KWO_MakeTempArray(TYP_BYTE, 3, dims, 0, &t) || !t) return;
    *ref(s, "EDM_VOLUME") = og_attr::keep(t);
    e = og_attr::held(*ref(s, "EDM_VOLUME"));
    if (!e) return;
  }
  Record r;
  read_record(s, r);
  const UCHAR *d[4] = {slot_data(s, 0), slot_data(s, 1), slot_data(s, 2), slot_data(s, 3)};
  fill_edm(reinterpret_cast<UCHAR *>(e->value.arr->data), r, d);
}

bool settle(KWO_HEAPVAR *s, int action) {
  if (!(s->flags & KWO_HV_RESTORED)) return true;
  return volume_restore(s, 0, action, nullptr) != 0;
}

}  // namespace vol

void vol_init() {
  // The base lists are joined with the volume's own, so INIT and the property methods accept both
  // sets of keywords.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRVOLUME", lists, 4);
  og::register_table("KWOGRVOLUME", g_table);
  const KWO_OG_PROP *blist[] = {g_bounds_props};
  g_bounds_table = KWO_ogTableMake("KWOGRVOLUME::COMPUTEBOUNDS", blist, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  vol::draw_init();
}
