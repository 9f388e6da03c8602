// Steps shared by the graphic base and the model.
#include "og_graphic_common.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kwo/og_dest.h"
#include "og_palette_util.h"

using og::Tmp;

namespace og_gr {

// Keeps the clipping and depth keyword values, applies them to a device around one draw, and
// passes matrices, ranges and object lists between C++ and the language. The setters check a value
// first and write the field only once it is accepted, so a refused keyword leaves the old setting.
// Refusals are collected in the call record: a second one prints the first as information and
// takes its place, so the latest is the one held. push_state and pop_state form a pair that shares
// a DrawState and must get the same test, func and write values.
void refuse_state(KWO_OG_CALL *call, const KWO_MSG_ERRSTATE &state) {
  if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
  call->errstate = state;
  call->error = 1;
}

// MSG_SUPPRESS formats the message into the local state without issuing it, and refuse_state then
// records it. Null texts become empty strings, so the message call gets three strings in each
// case.
void refuse(KWO_OG_CALL *call, int code, const char *a, const char *b, const char *c) {
  KWO_MSG_ERRSTATE st{};
  KWO_MessageSyscode2(code, 0, 0, MSG_SUPPRESS, &st, a ? a : "", b ? b : "", c ? c : "");
  refuse_state(call, st);
}

int set_clip_planes(KWO_HVID *field, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  if (!(v->flags & VAR_ARRAY)) {
    og_attr::drop(field);
    return 1;
  }
  // Planes come as four coefficients each, so 12 values give [4, 3], while 10 values are refused.
  // Four values make a plain vector of 4, since the second dimension would be 1.
  KWO_MEMINT n = v->value.arr->n_elts;
  if (n % 4 != 0) {
    refuse(call, KWO_M_GR2_BAD2DIMS, "CLIP_PLANES", "4", "N");
    return 0;
  }
  KWO_MSG_ERRSTATE st{};
  KWO_VARIABLE *d = KWO_VarTypeConvertErrstate(v, TYP_DOUBLE, MSG_SUPPRESS, &st);
  if (!d) {
    refuse_state(call, st);
    return 0;
  }
  // The conversion may hand back v itself when it is already DOUBLE; only a separate converted
  // copy is ours to free.
  Tmp dg(d != v ? d : nullptr);
  KWO_VARIABLE *copy = nullptr;
  KWO_MEMINT dims[2] = {4, n / 4};
  char *out = KWO_MakeTempArray(TYP_DOUBLE, n / 4 > 1 ? 2 : 1, dims, KWO_ARR_INI_NOP, &copy);
  std::memcpy(out, d->value.arr->data, static_cast<size_t>(n) * sizeof(double));
  // The new planes are stored before the old ones are dropped, and all checks are over by now, so
  // a refusal above leaves the field as it was.
  KWO_HVID id = og_attr::keep(copy);
  og_attr::drop(field);
  *field = id;
  return 1;
}

// Hands out a copy, so the caller can change or free the result without touching the planes still
// in use.
KWO_VARIABLE *get_clip_planes(KWO_HVID id) {
  KWO_VARIABLE *p = og_attr::held(id);
  if (!p) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(p, r);
  return r;
}

// The comparison is made in 64 bits before narrowing. A value of 4294967297 would otherwise wrap
// to 1 in a 32-bit field and pass a 0 to 2 check.
int set_ranged(KWO_LONG *field, KWO_VARIABLE *v, KWO_LONG lo, KWO_LONG hi, const char *kw, KWO_OG_CALL *call) {
  KWO_LONG64 x = og::long64_of(v);
  if (x < lo || x > hi) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, kw);
    return 0;
  }
  *field = static_cast<KWO_LONG>(x);
  return 1;
}

int set_clip(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_clip_planes(og::ref(s, "CLIP_PLANES"), v, c);
}
int set_dtd(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_ranged(og::lng(s, "DEPTH_TEST_DISABLE"), v, 0, 2, "DEPTH_TEST_DISABLE", c);
}
int set_dtf(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_ranged(og::lng(s, "DEPTH_TEST_FUNCTION"), v, 0, 8, "DEPTH_TEST_FUNCTION", c);
}
int set_dwd(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_ranged(og::lng(s, "DEPTH_WRITE_DISABLE"), v, 0, 2, "DEPTH_WRITE_DISABLE", c);
}
KWO_VARIABLE *get_clip(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return get_clip_planes(*og::ref(s, "CLIP_PLANES"));
}
KWO_VARIABLE *get_dtd(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "DEPTH_TEST_DISABLE"));
}
KWO_VARIABLE *get_dtf(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "DEPTH_TEST_FUNCTION"));
}
KWO_VARIABLE *get_dwd(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "DEPTH_WRITE_DISABLE"));
}

// A zero in test, func or write leaves that device setting alone, and nothing is saved for it. For
// test and write, 1 switches the feature off and 2 switches it on, since the device gets value !=
// 1.
void push_state(DIST *dist, KWO_DS_CONTEXT *dev, KWO_HVID clip, KWO_LONG test, KWO_LONG func, KWO_LONG write,
                DrawState &st) {
  if (KWO_VARIABLE *p = og_attr::held(clip)) {
    KWO_MEMINT n = (p->flags & VAR_ARRAY) ? p->value.arr->n_elts / 4 : 0;
    // The count travels as a 16-bit number. When it is out of range, st.planes stays 0 and
    // pop_state resets no planes.
    if (n > 0 && n <= INT16_MAX) {
      st.planes = static_cast<int16_t>(n);
      st.first_plane = dist->SetClipPlanes(dev, st.planes, reinterpret_cast<const double *>(p->value.arr->data));
    }
  }
  if (test) {
    st.test = dist->GetDepthTest(dev);
    dist->SetDepthTest(dev, test != 1);
  }
  if (func) {
    st.func = dist->GetDepthFunc(dev);
    dist->SetDepthFunc(dev, func);
  }
  if (write) {
    st.write = dist->GetDepthWrite(dev);
    dist->SetDepthWrite(dev, write != 1);
  }
}

// Undoes push_state in reverse order. The three keyword values decide which saved fields hold
// something, so pass the values used for the push, not ones read again after the draw.
void pop_state(DIST *dist, KWO_DS_CONTEXT *dev, KWO_LONG test, KWO_LONG func, KWO_LONG write, const DrawState &st) {
  if (write) dist->SetDepthWrite(dev, st.write);
  if (func) dist->SetDepthFunc(dev, st.func);
  if (test) dist->SetDepthTest(dev, st.test);
  if (st.planes > 0) dist->ResetClipPlanes(dev, static_cast<int16_t>(st.first_plane), st.planes);
}

bool device_alive(KWO_HVID dest, KWO_DS_CONTEXT *dev) {
  KWO_HEAPVAR *d = KWO_ogObject(dest);
  // Being alive is not enough: the destination may have got another device meanwhile, hence the
  // pointer comparison.
  return d && igSrcDestDev(d) == dev;
}

KWO_VARIABLE *matrix_var(const double m[16]) {
  KWO_VARIABLE *r = nullptr;
  KWO_MEMINT dims[2] = {4, 4};
  auto *d = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, dims, KWO_ARR_INI_NOP, &r));
  // Language arrays run fastest along the first index, so element [i, j] lies at i + 4 * j. The x
  // translation m[12] (i = 3, j = 0) lands in d[3], which is element [3, 0].
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) d[i + 4 * j] = m[4 * i + j];
  return r;
}

int matrix_from(KWO_VARIABLE *v, double m[16]) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  Tmp g(d != v ? d : nullptr);
  const double *k = reinterpret_cast<const double *>(d->value.arr->data);
  // All values are tested before the first write, so m is untouched when 0 is returned.
  for (int i = 0; i < 16; i++)
    if (!std::isfinite(k[i])) return 0;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) m[4 * i + j] = k[i + 4 * j];
  return 1;
}

void converted_range(KWO_HEAPVAR *g, double lo[3], double hi[3]) {
  const char *ranges[3] = {"XRANGE", "YRANGE", "ZRANGE"};
  const char *convs[3] = {"XCOORD_CONV", "YCOORD_CONV", "ZCOORD_CONV"};
  for (int k = 0; k < 3; k++) {
    const double *r = static_cast<const double *>(KWO_ogTag(g, ranges[k]));
    const double *c = static_cast<const double *>(KWO_ogTag(g, convs[k]));
    // With a conversion of [10, -2] and a range of [0, 5], lo becomes 10 and hi becomes 0.
    lo[k] = c[0] + c[1] * r[0];
    hi[k] = c[0] + c[1] * r[1];
  }
}

KWO_VARIABLE *pair_var(double a, double b) {
  KWO_VARIABLE *r = nullptr;
  auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 2, KWO_ARR_INI_NOP, &r));
  d[0] = a;
  d[1] = b;
  return r;
}

void store_out(KWO_VARIABLE *out, KWO_VARIABLE *value) {
  // The guard owns the value until release, so the early return for an expression argument frees
  // it.
  Tmp g(value);
  if (out->flags & (VAR_TEMPORARY | VAR_CONSTANT)) return;
  KWO_VarCopy(g.release(), out);
}

std::vector<KWO_HVID> container_members(KWO_HVID container) {
  KWO_VARIABLE *res = nullptr;
  KWO_VARIABLE one{};
  one.type = TYP_LONG;
  one.value.l = 1;
  KWO_VARIABLE *argv[1] = {&one};
  std::string argk = og::argk_of({"", "ALL"});
  // Goes through the object's own Get method with ALL set, so a class that overrides Get decides
  // what is listed.
  KWO_ObjCallMethodByString("Get", container, &res, 1, argv, argk.data());
  Tmp g(res);
  if (!res || res->type != TYP_OBJREF) return {};
  std::vector<KWO_HVID> ids = og::objrefs(res);
  // A lone null reference stands for an empty container, as does a result that is not an object
  // reference.
  if (ids.size() == 1 && ids[0] == 0) return {};
  return ids;
}

// The cell is the caller's storage and holds just the handle, so it must outlive the call it is
// passed to.
KWO_VARIABLE *objref_cell(KWO_VARIABLE *cell, KWO_HVID id) {
  *cell = KWO_VARIABLE{};
  cell->type = TYP_OBJREF;
  cell->value.hvid = id;
  return cell;
}

}  // namespace og_gr
