// KWOgrModel: the transforming group of a scene. A container of graphics
// and models with a 4x4 TRANSFORM (row-vector form; the language sees the
// transpose), clipping planes, depth state and lighting mode for its
// subtree, the "Active" render method and the selection target; its matrix
// operations, its data range and its DRAW.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/exec.h"
#include "kwo/og_dest.h"
#include "og_graphic_common.h"
#include "og_palette_util.h"

using og::Tmp;

namespace {

// Four keyword tables, null until og_model_init fills them: g_table serves INIT, SETPROPERTY and
// GETPROPERTY, g_add_table ADD, g_pre_table ROTATE, SCALE and TRANSLATE, and g_range_table
// GETXYZRANGE.
KWO_OG_TABLE *g_table = nullptr;
KWO_OG_TABLE *g_add_table = nullptr;
KWO_OG_TABLE *g_pre_table = nullptr;
KWO_OG_TABLE *g_range_table = nullptr;

// Layout of MODELFLAGS: single-bit flags in the low byte and the lighting mode in bits 8 to 11, so
// the setters must mask and leave each other's bits alone.
enum { MODEL_INIT = 0x4, MODEL_SELECT = 0x8, MODEL_ACTIVE = 0x10, LIGHT_SHIFT = 8, LIGHT_MASK = 0xF00 };

// Sixteen doubles inside the object, with the translation in elements 12 to 14; writing through
// the pointer changes the model at once.
double *transform(KWO_HEAPVAR *s) { return static_cast<double *>(KWO_ogTag(s, "TRANSFORM")); }
KWO_LONG *mflags(KWO_HEAPVAR *s) { return og::lng(s, "MODELFLAGS"); }

// ---- setters (the clipping and depth ones are the graphic's)

int set_active(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Not compared with the number of children: in the "Active" render method a position past the
  // last one hides every component child.
  return og_gr::set_ranged(og::lng(s, "ACTIVE_POSITION"), v, 0, INT32_MAX, "ACTIVE_POSITION", c);
}
// The mode is stored reversed, as 2 - mode, so that zero bits mean LIGHTING 2. LIGHTING 0 is kept
// as 0x200 and get_lighting turns it back with 2 - 2 = 0.
int set_lighting(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG mode = 0;
  // Checked in a local first, because the field shares its LONG with the other flags.
  if (!og_gr::set_ranged(&mode, v, 0, 2, "LIGHTING", c)) return 0;
  *mflags(s) = (*mflags(s) & ~LIGHT_MASK) | ((2 - mode) << LIGHT_SHIFT);
  return 1;
}
int set_render(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG m = 0;
  if (!og_gr::set_ranged(&m, v, 0, 1, "RENDER_METHOD", c)) return 0;
  *mflags(s) = m ? (*mflags(s) | MODEL_ACTIVE) : (*mflags(s) & ~MODEL_ACTIVE);
  return 1;
}
// Accepts any value and never refuses; nonzero switches the flag on.
int set_select(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *mflags(s) = og::long64_of(v) ? (*mflags(s) | MODEL_SELECT) : (*mflags(s) & ~MODEL_SELECT);
  return 1;
}
int set_transform(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Wants an array of 16 values. Structures, file variables, strings, object references and
  // pointers are turned away here, before the numeric conversion is tried.
  if (og_attr::count_of(v) != 16 || !(v->flags & VAR_ARRAY) || (v->flags & (VAR_STRUCT | VAR_FILE)) ||
      v->type == TYP_STRING || v->type == TYP_OBJREF || v->type == TYP_POINTER) {
    KWO_ogRefuse(c, KWO_M_KEYWORD_BADVAL, "TRANSFORM");
    return 0;
  }
  // Converted into a local, so bad data leaves the old TRANSFORM whole.
  double m[16];
  if (!og_gr::matrix_from(v, m)) {
    KWO_ogRefuse(c, KWO_M_INVALID_DATA, nullptr);
    return 0;
  }
  std::memcpy(transform(s), m, sizeof m);
  return 1;
}

// ---- getters

KWO_VARIABLE *get_long(KWO_HEAPVAR *s, const char *tag) { return KWO_GettmpLong(*og::lng(s, tag)); }
KWO_VARIABLE *get_active(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "ACTIVE_POSITION"); }
KWO_VARIABLE *get_lighting(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(2 - ((*mflags(s) & LIGHT_MASK) >> LIGHT_SHIFT));
}
KWO_VARIABLE *get_render(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*mflags(s) & MODEL_ACTIVE) ? 1 : 0);
}
KWO_VARIABLE *get_select(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong((*mflags(s) & MODEL_SELECT) ? 1 : 0);
}
KWO_VARIABLE *get_transform(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return og_gr::matrix_var(transform(s)); }

// In the order SETPROPERTY applies them.
const KWO_OG_PROP g_props[] = {
    {"ACTIVE_POSITION", 7, set_active, get_active},
    {"CLIP_PLANES", 7, og_gr::set_clip, og_gr::get_clip},
    {"DEPTH_TEST_DISABLE", 7, og_gr::set_dtd, og_gr::get_dtd},
    {"DEPTH_TEST_FUNCTION", 7, og_gr::set_dtf, og_gr::get_dtf},
    {"DEPTH_WRITE_DISABLE", 7, og_gr::set_dwd, og_gr::get_dwd},
    {"LIGHTING", 7, set_lighting, get_lighting},
    {"RENDER_METHOD", 7, set_render, get_render},
    {"SELECT_TARGET", 7, set_select, get_select},
    {"TRANSFORM", 7, set_transform, get_transform},
    {nullptr, 0, nullptr, nullptr}};

const char *const g_all_tags[] = {"ACTIVE_POSITION", "CLIP_PLANES", "COMPONENT_VERSION", "DEPTH_TEST_DISABLE",
                                  "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "HIDE", "LIGHTING", "NAME",
                                  "PARENT", "RENDER_METHOD", "SELECT_TARGET", "TRANSFORM", nullptr};

// Without setters or getters, these entries only let the keywords be parsed. model_add reads
// ALIAS; POSITION is listed so that its parse accepts what igContainerAdd receives afterwards.
const KWO_OG_PROP g_add_props[] = {{"ALIAS", KWO_OG_INIT, nullptr, nullptr},
                                   {"POSITION", KWO_OG_INIT, nullptr, nullptr},
                                   {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_pre_props[] = {{"PREMULTIPLY", KWO_OG_INIT, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_range_props[] = {{"DATA", KWO_OG_INIT, nullptr, nullptr},
                                     {"NO_TRANSFORM", KWO_OG_INIT, nullptr, nullptr},
                                     {nullptr, 0, nullptr, nullptr}};

// Has two modes. From INIT all nine properties are registered, hidden; for a restored model only
// ACTIVE_POSITION and RENDER_METHOD are, and these are shown and sensitive.
void register_descriptors(KWO_HEAPVAR *s, bool restored) {
  KWO_VARIABLE cell;
  og_gr::objref_cell(&cell, s->id);
  const int hide = restored ? 0 : 1, sens = restored ? 1 : 0, adv = restored ? 0 : 1;
  KWO_itCreatePropertyDescriptor(&cell, "ACTIVE_POSITION", "Active Position", itPropInteger, hide, sens, adv,
                                 "Draw object at this container index", "", 0, 0, 0);
  if (!restored) {
    KWO_itCreatePropertyDescriptor(&cell, "CLIP_PLANES", "Clipping planes", itPropUserdef, 1, 0, 1,
                                   "Clipping planes  ", "", 0, 0, 0);
    KWO_itCreatePropertyDescriptor(&cell, "DEPTH_TEST_DISABLE", "Depth test disable", itPropEnumlist, 1, 1, 1,
                                   "Depth test disable", "Inherit,Disable,Enable", 0, 0, 0);
    KWO_itCreatePropertyDescriptor(
        &cell, "DEPTH_TEST_FUNCTION", "Depth test function", itPropEnumlist, 1, 1, 1, "Depth test function",
        "Inherit,Never,Less,Equal,Less or Equal,Greater,Not Equal,Greater or Equal,Always", 0, 0, 0);
    KWO_itCreatePropertyDescriptor(&cell, "DEPTH_WRITE_DISABLE", "Depth write disable", itPropEnumlist, 1, 1, 1,
                                   "Depth write disable", "Inherit,Disable,Enable", 0, 0, 0);
    // The list follows the language's values 0 to 2, not the reversed ones held in MODELFLAGS.
    KWO_itCreatePropertyDescriptor(&cell, "LIGHTING", "Lighting", itPropEnumlist, 1, 1, 1, "Model lighting",
                                   "Disable,Single sided,Double sided", 0, 0, 0);
  }
  KWO_itCreatePropertyDescriptor(&cell, "RENDER_METHOD", "Render Method", itPropEnumlist, hide, sens, adv,
                                 "Render Method", "All,Active", 0, 0, 0);
  if (restored) return;
  KWO_itCreatePropertyDescriptor(&cell, "SELECT_TARGET", "Select target", itPropBoolean, 1, 1, 1, "Select target", "",
                                 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "TRANSFORM", "Model transform", itPropUserdef, 1, 0, 1,
                                 "Model transform matrix  ", "", 0, 0, 0);
}

void model_set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call, bool init, int action) {
  KWO_ogApply(call, s, g_props);
  // In INIT the container's keywords were already handled by igContainerInit.
  if (!init) igContainerSetProperty(s, call, MSG_SUPPRESS);
  // Setters only collect their refusals, so the remaining keywords are still applied before the
  // error is raised. model_init passes MSG_SUPPRESS and checks the call itself.
  KWO_ogRaise(call, action);
}

// The first-use step of a model read from a save file.
void model_restore(KWO_HEAPVAR *s, bool cleaning_up) {
  if (!(s->flags & KWO_HV_RESTORED)) return;
  // Models of a version below 620 that already carry descriptors get the two shown ones added;
  // without descriptors nothing is registered.
  if (KWO_ogObject(*og::ref(s, "PROPERTYDESCRIPTORS")) && *og::i16(s, "KWOGRMODELVERSION") < 620 && !cleaning_up)
    register_descriptors(s, true);
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(*og::ref(s, "CLIP_PLANES"))) hv->flags |= KWO_HV_EXEMPT;
  og::settle_restored(s);
}

void model_cleanup(KWO_HEAPVAR *s) {
  // Does its own short restore step instead of calling model_restore, so that no descriptors are
  // registered on an object about to go.
  if (s->flags & KWO_HV_RESTORED) {
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(*og::ref(s, "CLIP_PLANES"))) hv->flags |= KWO_HV_EXEMPT;
    s->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  }
  // The model's own clipping planes are dropped before the container part is torn down.
  og_attr::drop(og::ref(s, "CLIP_PLANES"));
  igContainerCleanup(s);
}

// Entry step for methods that read or change the model: a pending restore is settled before any
// field is used. INIT and CLEANUP call KWO_ogSelf directly instead.
KWO_HEAPVAR *self_of(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  model_restore(s, false);
  return s;
}

// ---- the data range

struct Box {
  // While this is false, lo and hi hold zeros that mean nothing; they become the answer for a
  // model without any extent.
  bool set = false;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  void widen(const double l[3], const double h[3]) {
    for (int k = 0; k < 3; k++) {
      // The first box is taken as it is. Merging it with the initial zeros would pull the origin
      // in: a box from 5 to 7 would become 0 to 7.
      lo[k] = set ? std::min(lo[k], l[k]) : l[k];
      hi[k] = set ? std::max(hi[k], h[k]) : h[k];
    }
    set = true;
  }
};

// The corners of a box through a row-vector matrix, as their bounding box.
void transform_box(const double m[16], double l[3], double h[3]) {
  double nl[3], nh[3];
  // The bits of c choose low or high per axis: c = 5 takes h[0], l[1], h[2]. All eight corners are
  // needed, since after a rotation any of them may be the extreme one.
  for (int c = 0; c < 8; c++) {
    const double p[3] = {(c & 1) ? h[0] : l[0], (c & 2) ? h[1] : l[1], (c & 4) ? h[2] : l[2]};
    for (int k = 0; k < 3; k++) {
      // The point is a row times the matrix, hence the offset in m[12 + k]. The fourth column is
      // not used, so there is no perspective division.
      double q = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
      nl[k] = c ? std::min(nl[k], q) : q;
      nh[k] = c ? std::max(nh[k], q) : q;
    }
  }
  // Copied back only now, because each corner is still read from l and h inside the loop.
  std::memcpy(l, nl, sizeof nl);
  std::memcpy(h, nh, sizeof nh);
}

bool pair_of(KWO_VARIABLE *v, double out[2]) {
  // Undefined or single values give no pair; from longer arrays the first two elements are used.
  if (v->type == TYP_UNDEFINED || og_attr::count_of(v) < 2) return false;
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  Tmp g(d != v ? d : nullptr);
  std::memcpy(out, d->value.arr->data, 2 * sizeof(double));
  return true;
}

// A graphic's own contribution: its ranges through its conversion, or what
// its GetDataXYZRange answers.
bool graphic_box(KWO_HEAPVAR *g, bool data, double l[3], double h[3]) {
  if (!data) {
    og_gr::converted_range(g, l, h);
    return true;
  }
  KWO_VARIABLE out[3] = {};
  // Releases the three output variables on every way out, including an error raised by the called
  // method.
  struct Clear {
    KWO_VARIABLE *o;
    ~Clear() {
      for (int k = 0; k < 3; k++) KWO_Delvar(&o[k]);
    }
  } clear{out};
  KWO_VARIABLE *argv[3] = {&out[0], &out[1], &out[2]};
  KWO_VARIABLE *res = nullptr;
  KWO_ObjCallMethodByString("GETDATAXYZRANGE", g->id, &res, 3, argv, nullptr);
  Tmp rg(res);
  // No result, an undefined one or 0 means that the graphic contributes nothing.
  if (!res || res->type == TYP_UNDEFINED || og::long64_of(res) == 0) return false;
  double p[2];
  for (int k = 0; k < 3; k++) {
    // May stop with l and h partly filled; model_range ignores them when the answer is false.
    if (!pair_of(&out[k], p)) return false;
    l[k] = p[0];
    h[k] = p[1];
  }
  return true;
}

}  // namespace

namespace {

// Joins the boxes of the children, each carried through this model's matrix, so nested models
// accumulate on the way up. A graphic spanning 0 to 1 in x, in a model moved by 2 inside one moved
// by 3, gives 2 to 3 and then 5 to 6.
bool model_range(KWO_HEAPVAR *model, double lo[3], double hi[3], bool data, bool no_transform, int depth) {
  Box box;
  // Bounds the recursion, for instance when a model is reached through itself; at depth 1000 the
  // model counts as empty.
  if (depth < 1000) {
    for (KWO_HVID id : og_gr::container_members(model->id)) {
      KWO_HEAPVAR *c = KWO_ogObject(id);
      if (!c) continue;
      double l[3], h[3];
      bool got = false;
      // Members that are neither models nor graphics are skipped, and l and h stay unset for them,
      // so got has to be tested before they are read.
      if (KWO_ogIsA(id, "KWOGRMODEL")) got = model_range(c, l, h, data, no_transform, depth + 1);
      else if (KWO_ogIsA(id, "KWOGRGRAPHIC")) got = graphic_box(c, data, l, h);
      if (!got) continue;
      if (!no_transform) transform_box(transform(model), l, h);
      box.widen(l, h);
    }
  }
  std::memcpy(lo, box.lo, sizeof box.lo);
  std::memcpy(hi, box.hi, sizeof box.hi);
  return box.set;
}

}  // namespace

extern "C" int igModelGetXYZRange(KWO_HEAPVAR *model, double xrange[2], double yrange[2], double zrange[2], int data,
                                  int no_transform) {
  double lo[3], hi[3];
  bool got = model_range(model, lo, hi, data != 0, no_transform != 0, 0);
  double *out[3] = {xrange, yrange, zrange};
  // The ranges are written even when nothing was found; they are then [0, 0] and only the return
  // value tells this from a real point at the origin.
  for (int k = 0; k < 3; k++) {
    out[k][0] = lo[k];
    out[k][1] = hi[k];
  }
  return got ? 1 : 0;
}

namespace {

// ---- matrix operations

void mult(KWO_HEAPVAR *s, const double r[16], bool pre) {
  // The product needs its own buffer because t is an operand as well as the target.
  double out[16];
  double *t = transform(s);
  // With row vectors the left factor acts on a point first: PREMULTIPLY puts the new step before
  // the existing transform, the default puts it after.
  if (pre) KWO_MMMatMult_d(r, t, out);
  else KWO_MMMatMult_d(t, r, out);
  std::memcpy(t, out, sizeof out);
}

bool premultiply(int argc, KWO_VARIABLE *argv[], char *argk, int want, KWO_VARIABLE *plain[]) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  int n = KWO_ogKwProcess(&call, g_pre_table, argc, argv, argk, KWO_OG_INIT, plain);
  // The count includes the object itself in plain[0], hence 3 for ROTATE and 4 for SCALE and
  // TRANSLATE.
  if (n < want) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  return KWO_ogKwSet(&call, "PREMULTIPLY") != 0;
}

// A finite scalar operand, or false after -122 is printed.
bool finite_args(KWO_VARIABLE *const *v, int n, double *out) {
  // Stops at the first value that is not finite. The message is printed, not raised, and the
  // callers return with the matrix unchanged.
  for (int i = 0; i < n; i++) {
    out[i] = KWO_DoubleScalar(v[i]);
    if (!std::isfinite(out[i])) {
      KWO_Message(KWO_M_INVALID_DATA, MSG_RET);
      return false;
    }
  }
  return true;
}

void model_rotate(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  bool pre = premultiply(argc, argv, argk, 3, plain);
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_VARIABLE *axis = plain[1];
  // The axis must be one-dimensional with exactly three elements; anything else raises an error,
  // whereas bad numbers further down only print one.
  if (!(axis->flags & VAR_ARRAY) || axis->value.arr->n_dim != 1 || axis->value.arr->n_elts != 3 ||
      (axis->flags & (VAR_STRUCT | VAR_FILE)) || axis->type == TYP_STRING || axis->type == TYP_OBJREF ||
      axis->type == TYP_POINTER)
    KWO_Message(KWO_M_GR2_BADROTAXIS, MSG_LONGJMP);
  KWO_VARIABLE *d = KWO_VarTypeConvert(axis, TYP_DOUBLE);
  Tmp dg(d != axis ? d : nullptr);
  const double *a = reinterpret_cast<const double *>(d->value.arr->data);
  double angle;
  if (!finite_args(&plain[2], 1, &angle)) return;
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) {
    KWO_Message(KWO_M_INVALID_DATA, MSG_RET);
    return;
  }
  double sq = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  // An axis shorter than about 0.0003 has no usable direction, so the call does nothing and says
  // nothing; this also keeps the division below away from zero.
  if (sq < 1e-7) return;
  double len = std::sqrt(sq);
  double x = a[0] / len, y = a[1] / len, z = a[2] / len;
  // The angle arrives in degrees.
  double rad = angle * 0.0174532925199433, c = std::cos(rad), n = std::sin(rad), t = 1 - c;
  // Written for row vectors, the transpose of the usual column form. Turning 90 degrees about z
  // gives c = 0, n = 1, t = 1, so the first row is 0, 1, 0 and the point (1,0,0) goes to (0,1,0).
  const double r[16] = {x * x * t + c,     x * y * t + z * n, x * z * t - y * n, 0,
                        x * y * t - z * n, y * y * t + c,     y * z * t + x * n, 0,
                        x * z * t + y * n, y * z * t - x * n, z * z * t + c,     0,
                        0,                 0,                 0,                 1};
  mult(s, r, pre);
}

void model_scale(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  bool pre = premultiply(argc, argv, argk, 4, plain);
  KWO_HEAPVAR *s = self_of(argv[0]);
  double f[3];
  if (!finite_args(plain + 1, 3, f)) return;
  // A zero factor would flatten the model and leave a matrix that cannot be inverted.
  if (f[0] == 0 || f[1] == 0 || f[2] == 0) {
    KWO_Message(KWO_M_INVALID_DATA, MSG_RET);
    return;
  }
  double *t = transform(s);
  // Multiplies by the diagonal matrix in place: rows for PREMULTIPLY, columns otherwise. With an x
  // offset of 5 and factor 2, the point 1 goes to 1 * 2 + 5 = 7 with PREMULTIPLY, and to (1 + 5) *
  // 2 = 12 without it.
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) {
      if (pre && r < 3) t[4 * r + k] *= f[r];
      if (!pre && k < 3) t[4 * r + k] *= f[k];
    }
}

void model_translate(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  bool pre = premultiply(argc, argv, argk, 4, plain);
  KWO_HEAPVAR *s = self_of(argv[0]);
  double v[3];
  if (!finite_args(plain + 1, 3, v)) return;
  // A full product, so that a TRANSFORM with a projective column is moved
  // as the matrix product says (for affine ones it is the plain offset).
  double t[16];
  KWO_MMIdentity_d(t);
  // The offset sits in the last row. With PREMULTIPLY the existing matrix acts on it too: under a
  // scale of 2, an offset of 3 moves the model by 6.
  t[12] = v[0];
  t[13] = v[1];
  t[14] = v[2];
  mult(s, t, pre);
}

void model_reset(int, KWO_VARIABLE *argv[], char *) { KWO_MMIdentity_d(transform(self_of(argv[0]))); }

// ---- INIT, properties, ADD, CLEANUP

KWO_VARIABLE *model_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  // The model's own fields are not set yet at this point, so model_cleanup is not called for this
  // failure.
  if (!igContainerInit(s, &call, MSG_SUPPRESS)) {
    KWO_ogRaise(&call, MSG_LONGJMP);
    return KWO_GettmpLong(0);
  }
  // From here on the container part exists, so a throw has to undo it. The defaults come before
  // model_set_property, or they would overwrite the keywords; MODEL_INIT alone reads as LIGHTING
  // 2, RENDER_METHOD 0 and no SELECT_TARGET.
  try {
    *og::i16(s, "KWOGRMODELVERSION") = static_cast<KWO_INT>(IG_Object_Version());
    *mflags(s) = MODEL_INIT;
    KWO_MMIdentity_d(transform(s));
    *og::lng(s, "DEPTH_TEST_DISABLE") = *og::lng(s, "DEPTH_TEST_FUNCTION") = *og::lng(s, "DEPTH_WRITE_DISABLE") = 0;
    if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) register_descriptors(s, false);
    model_set_property(s, &call, true, MSG_SUPPRESS);
  } catch (...) {
    model_cleanup(s);
    throw;
  }
  if (call.error) {
    // Has to come before the raise, which leaves the function.
    model_cleanup(s);
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  return KWO_GettmpLong(1);
}

void model_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  model_set_property(s, &call, false, MSG_LONGJMP);
}

void model_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, s, g_props);
  KWO_ogAnswer(&call, s, igComponentProps());
  // Raises a collected error, so ALL is answered only after the single properties succeeded.
  KWO_itComponentGetProperty(s, &call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, s, g_all_tags), all);
}

void model_cleanup_method(int, KWO_VARIABLE *argv[], char *) { model_cleanup(KWO_ogSelf(argv[0])); }
void model_restore_method(int, KWO_VARIABLE *argv[], char *) { model_restore(KWO_ogSelf(argv[0]), false); }

// Checks all the objects first and leaves the adding to igContainerAdd, so one bad element in an
// array stops the call before any is added. The inner block ends this keyword call before the
// container processes the same arguments again.
void model_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  {
    KWO_OG_CALL call{};
    KWO_OG_CallGuard guard{&call};
    KWO_VARIABLE *plain[2] = {nullptr, nullptr};
    int n = KWO_ogKwProcess(&call, g_add_table, argc, argv, argk, KWO_OG_INIT, plain);
    // Called for the pending restore alone; the returned pointer is not needed.
    self_of(argv[0]);
    const bool alias = KWO_ogKwSet(&call, "ALIAS") != 0;
    // A missing or non-object argument skips the checks and goes on to igContainerAdd.
    if (n >= 2 && plain[1]->type == TYP_OBJREF) {
      for (KWO_HVID id : og::objrefs(plain[1])) {
        // The container's own refusal of an alias that is not a component comes first.
        if (alias && KWO_ogObject(id) && !KWO_ogIsA(id, "KWOGRCOMPONENT")) KWO_Message(KWO_M_GR2_COMPALIASONLY, MSG_LONGJMP);
        // A plain container is accepted, but not one that is also a component without being a
        // model or graphic.
        bool ok = KWO_ogIsA(id, "KWOGRMODEL") || KWO_ogIsA(id, "KWOGRGRAPHIC") ||
                  (KWO_ogIsA(id, "KWO_CONTAINER") && !KWO_ogIsA(id, "KWOGRCOMPONENT"));
        if (!ok) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrModel or KWOgrGraphic or KWO_Container");
        // Refuses a text whose SUBPARENT still names a live object.
        if (KWO_ogIsA(id, "KWOGRTEXT") && KWO_ogObject(*og::ref(KWO_ogObject(id), "SUBPARENT")))
          KWO_Message(KWO_M_GR2_ADDTWOPARENTS, MSG_LONGJMP, KWO_VarName(plain[1]));
      }
    }
  }
  igContainerAdd(argc, argv, argk, nullptr);
}

// ---- DRAW

}  // namespace

namespace {

// The HIDE values of an "Active" model's children, put back on every way out.
struct ActiveHide {
  // Holds ids rather than pointers: a child may be destroyed while drawing, and the destructor
  // then finds no object and skips it.
  std::vector<std::pair<KWO_HVID, KWO_LONG>> saved;
  ~ActiveHide() {
    for (auto &e : saved)
      if (KWO_HEAPVAR *c = KWO_ogObject(e.first)) *og::lng(c, "HIDE") = e.second;
  }
};

// Sets up matrix, clipping and depth state, selection name and lighting, calls DRAWSELF, draws the
// children, then undoes the setup in reverse. The early returns come before the first push, so
// they have nothing to undo.
void model_draw(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev || (dev->flags & IG_DRAW_ABORTED)) return;
  // Drawn only inside a destination's draw, with the device made current.
  if (dev->useCount <= 0) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  if (KWO_BailOut(0)) {
    // Recorded on the device, so that other models drawn on it return at the test above.
    dev->flags |= IG_DRAW_ABORTED;
    return;
  }
  ActiveHide hide;
  if (*mflags(s) & MODEL_ACTIVE) {
    const KWO_LONG active = *og::lng(s, "ACTIVE_POSITION");
    std::vector<KWO_HVID> kids = og_gr::container_members(s->id);
    hide.saved.reserve(kids.size());
    // The index counts all members, including those skipped here as no component. With three
    // components and ACTIVE_POSITION 1, the first and third are hidden; the active one keeps its
    // own HIDE, so it may stay hidden.
    for (size_t i = 0; i < kids.size(); i++) {
      KWO_HEAPVAR *c = KWO_ogObject(kids[i]);
      if (!c || !KWO_ogIsA(kids[i], "KWOGRCOMPONENT")) continue;
      KWO_LONG *h = og::lng(c, "HIDE");
      // Saved before the change, so that whatever is altered can be put back.
      hide.saved.emplace_back(kids[i], *h);
      if (static_cast<KWO_LONG>(i) != active) *h = 1;
    }
  }
  dist->PushMatrix(dev, MSG_LONGJMP, nullptr);
  dist->MultMatrix(dev, transform(s));
  // Read once into locals: a child may change these properties while drawing, and pop_state must
  // get the same values as push_state.
  const KWO_LONG test = *og::lng(s, "DEPTH_TEST_DISABLE");
  const KWO_LONG func = *og::lng(s, "DEPTH_TEST_FUNCTION");
  const KWO_LONG write = *og::lng(s, "DEPTH_WRITE_DISABLE");
  og_gr::DrawState st;
  og_gr::push_state(dist, dev, *og::ref(s, "CLIP_PLANES"), test, func, write, st);
  // Kept in a local for the same reason, so that PushName and PopName stay paired.
  const bool select = (*mflags(s) & MODEL_SELECT) != 0;
  if (select) dist->PushName(dev, static_cast<int32_t>(s->id));
  const bool light_pass = (dev->flags & IG_DRAW_LIGHTING_PASS) != 0;
  int32_t state[2] = {0, 0};
  int32_t kept = 0;
  KWO_VARIABLE *args[2] = {argv[1], argv[2]};
  // In a lighting pass the material and the model's DRAWSELF are left out, but the children are
  // still visited.
  if (!light_pass) {
    dist->GetLightingState(dev, state);
    kept = state[1];
    state[0] = 0;
    // The reversed form goes to the device as stored: LIGHTING 2 is sent as 0 and LIGHTING 0 as 2.
    state[1] = (*mflags(s) & LIGHT_MASK) >> LIGHT_SHIFT;
    dist->SetMaterial(dev, state);
    static KWO_IDENT *drawself = KWO_IdentHash("DRAWSELF", 0, 0, MSG_LONGJMP, nullptr);
    igCallDrawMethod(dev, MSG_LONGJMP, drawself, s, nullptr, 2, args, nullptr, nullptr, 0);
  }
  // Copied before the children run, since dest may be gone afterwards and its id could no longer
  // be read. DRAWSELF can already have destroyed the model or the destination, hence both lookups
  // below.
  const KWO_HVID dest_id = dest->id;
  if (!(dev->flags & IG_DRAW_ABORTED) && KWO_ogObject(s->id) && KWO_ogObject(dest_id))
    igContainerDrawChildren(s, 2, args, nullptr);
  // A child may have destroyed the destination, and its device with it.
  if (!og_gr::device_alive(dest_id, dev)) return;
  if (!light_pass) {
    state[0] = 0;
    // Gives back the lighting mode found on entry, so siblings drawn later do not inherit this
    // model's.
    state[1] = kept;
    dist->SetMaterial(dev, state);
  }
  if (select) dist->PopName(dev);
  og_gr::pop_state(dist, dev, test, func, write, st);
  dist->PopMatrix(dev, MSG_LONGJMP, nullptr);
}

// Draws nothing, but gives the DRAWSELF call in model_draw a method to find; a subclass can supply
// its own.
void model_drawself(int, KWO_VARIABLE *[], char *) {}


KWO_VARIABLE *model_getxyzrange(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_range_table, argc, argv, argk, KWO_OG_INIT, plain);
  // Counts the object and the three output arguments.
  if (n < 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  KWO_HEAPVAR *s = self_of(argv[0]);
  double r[3][2];
  int got = igModelGetXYZRange(s, r[0], r[1], r[2], KWO_ogKwSet(&call, "DATA"), KWO_ogKwSet(&call, "NO_TRANSFORM"));
  // Written whatever the result, so a model without extent gives [0, 0] three times and returns 0.
  for (int k = 0; k < 3; k++) og_gr::store_out(plain[1 + k], og_gr::pair_var(r[k][0], r[k][1]));
  return KWO_GettmpLong(got);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(model_init), "KWOGRMODEL::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(model_getxyzrange), "KWOGRMODEL::GETXYZRANGE", 4, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(model_setproperty), "KWOGRMODEL::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(model_getproperty), "KWOGRMODEL::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(model_cleanup_method), "KWOGRMODEL::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(model_restore_method), "KWOGRMODEL::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(model_add), "KWOGRMODEL::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(model_draw), "KWOGRMODEL::DRAW", 3, 3, 0, nullptr},
    {OG_FN(model_drawself), "KWOGRMODEL::DRAWSELF", 3, 3, 0, nullptr},
    {OG_FN(model_rotate), "KWOGRMODEL::ROTATE", 3, 3, OG_KW, nullptr},
    {OG_FN(model_scale), "KWOGRMODEL::SCALE", 4, 4, OG_KW, nullptr},
    {OG_FN(model_translate), "KWOGRMODEL::TRANSLATE", 4, 4, OG_KW, nullptr},
    {OG_FN(model_reset), "KWOGRMODEL::RESET", 1, 1, 0, nullptr},
};

}  // namespace

// Must run before any method of the class, as they all parse against these tables. Each count
// passed to KWO_ogTableMake has to match the length of its list array.
void og_model_init() {
  const KWO_OG_PROP *lists[] = {g_props, igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRMODEL", lists, 3);
  og::register_table("KWOGRMODEL", g_table);
  const KWO_OG_PROP *add[] = {g_add_props};
  g_add_table = KWO_ogTableMake("KWOGRMODEL", add, 1);
  const KWO_OG_PROP *pre[] = {g_pre_props};
  g_pre_table = KWO_ogTableMake("KWOGRMODEL", pre, 1);
  const KWO_OG_PROP *range[] = {g_range_props};
  g_range_table = KWO_ogTableMake("KWOGRMODEL", range, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
