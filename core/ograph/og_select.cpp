// SELECT and PICKDATA of a destination: which views or graphics lie under
// a point, and the data coordinates under a pixel box read back through the
// depth buffer. SELECT on a view draws it once more in the device's
// selection mode through the shared draw set-up and band loop; on a scene or
// view group it tests the views' viewports alone.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_graphic.h"
#include "kwo/og_view.h"
#include "kwo/objects.h"
#include "og_buffer.h"
#include "og_graphic_common.h"
#include "og_util.h"
#include "og_view_util.h"

namespace {

struct SelectKw {
  int free_required;
  KWO_VARIABLE *dims, *order, *sub, *units;
};
struct PickKw {
  int free_required;
  KWO_VARIABLE *dims, *path, *status;
};
#define SK(f) reinterpret_cast<char *>(offsetof(SelectKw, f))
#define PK(f) reinterpret_cast<char *>(offsetof(PickKw, f))
KWO_KWDEF g_select_kw[] = {{"DIMENSIONS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, SK(dims)},
                           {"ORDER", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, SK(order)},
                           {"SUB_SELECTION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, SK(sub)},
                           {"UNITS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, SK(units)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_pick_kw[] = {{"DIMENSIONS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, PK(dims)},
                         {"PATH", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, PK(path)},
                         {"PICK_STATUS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, PK(status)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef SK
#undef PK

bool given(KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }

// Leaves the recursion guard on every path.
struct Guarded {
  bool entered;
  explicit Guarded(const char *name) : entered(igSrcDestRecursionEnter(name) != 0) {}
  ~Guarded() {
    if (entered) igSrcDestRecursionLeave();
  }
};

// A block the device allocated, freed on every path.
struct DeviceBlock {
  void *p = nullptr;
  bool owned = true;  // false: the device keeps it
  ~DeviceBlock() {
    if (p && owned) KWO_MemFree(p);
  }
};

// A two-element vector as floats; false (message printed or raised with the
// action) when it is not an array of one dimension with two elements.
bool pair_arg(KWO_VARIABLE *v, float out[2], int action) {
  if (!(v->flags & VAR_ARRAY)) {
    KWO_Message(KWO_M_NOTARRAY, action, KWO_VarName(v));
    return false;
  }
  if (v->value.arr->n_dim != 1 || v->value.arr->n_elts != 2) {
    KWO_Message(KWO_M_VECTOR_WRONGLEN, action, 2, KWO_VarName(v));
    return false;
  }
  og::Tmp f(KWO_CvtFlt(1, &v));
  const float *p = reinterpret_cast<const float *>(f.v->value.arr->data);
  out[0] = p[0];
  out[1] = p[1];
  return true;
}

// The scalar OBJREF of an argument when it names a live object of one of
// the classes, else 0.
KWO_HVID object_of(KWO_VARIABLE *v, const char *cls1, const char *cls2 = nullptr, const char *cls3 = nullptr) {
  if (!v || v->type != TYP_OBJREF || (v->flags & VAR_ARRAY)) return 0;
  const KWO_HVID id = v->value.hvid;
  for (const char *c : {cls1, cls2, cls3})
    if (c && KWO_ogIsA(id, c)) return id;
  return 0;
}

// An OBJREF vector of the live objects among ids, each counted once more;
// LONG -1 when none is left.
KWO_VARIABLE *objref_result(const int32_t *ids, int64_t n) {
  std::vector<KWO_HVID> live;
  for (int64_t k = 0; k < n; k++) {
    const auto id = static_cast<KWO_HVID>(static_cast<uint32_t>(ids[k]));
    if (KWO_ogObject(id)) live.push_back(id);
  }
  if (live.empty()) return nullptr;
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_OBJREF, static_cast<KWO_MEMINT>(live.size()), 0, &v));
  std::copy(live.begin(), live.end(), d);
  KWO_HeapIncrRefCount(d, static_cast<KWO_MEMINT>(live.size()));
  return v;
}

KWO_VARIABLE *null_objref() {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_OBJREF;
  v->value.hvid = 0;
  return v;
}

void store_sub(KWO_VARIABLE *kw, KWO_VARIABLE *value) {
  if (kw) og_gr::store_out(kw, value ? value : null_objref());
  else if (value) KWO_Deltmp(value);
}

// Releases the device of a selection pass when an error unwinds past it;
// the normal path disarms it and releases in its own order.
struct SelectPass {
  KWO_HEAPVAR *dest;
  KWO_HVID id;
  KWO_DS_CONTEXT *dev;
  bool selecting = false;
  bool armed = true;
  ~SelectPass() {
    if (!armed || KWO_ogObject(id) != dest || igSrcDestDev(dest) != dev) return;
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_DRAWING | KWO_DS_STOPPED | KWO_DS_ERRPENDING | KWO_DS_SELECTING);
    igDeviceAliasPath(dev, 0, 1, MSG_RET, nullptr);
    KWO_MSG_ERRSTATE es{};
    try {
      if (selecting) igSrcDestDist(dest)->ReleaseSelect(dev, 0, &es);
      if (dev->useCount > 0) igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, &es);
    } catch (...) {
      // the unwinding error is the one the caller sees
    }
  }
};

// Draws the view in selection mode and answers the hit list (or null).
KWO_VARIABLE *select_view(KWO_HEAPVAR *self, KWO_HEAPVAR *view, const float box[4], KWO_LONG order,
                          KWO_VARIABLE *sub_kw) {
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  if (!dist || !dev) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  igSrcDestBeginDraw(self, view, MSG_LONGJMP, nullptr);
  SelectPass pass{self, self->id, dev};
  igSrcDestLoadPalette(self);
  dev->flags |= KWO_DS_SELECTING;
  KWO_MSG_ERRSTATE es{};
  if (!dist->BeginSelect(dev, MSG_SUPPRESS, &es)) KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
  pass.selecting = true;
  std::memcpy(dev->pickBox, box, sizeof dev->pickBox);
  KWO_VARIABLE dest_cell;
  KWO_VARIABLE *dargv[1] = {og_view::objref_cell(&dest_cell, self->id)};
  do {
    igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAW", view, nullptr, 1, dargv, nullptr);
    if (!og_gr::device_alive(pass.id, dev)) {
      pass.armed = false;
      KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
    }
  } while (!igSrcDestNextBand(self, view, MSG_LONGJMP, nullptr));
  int32_t count = 0, nsub = 0;
  float *subs = nullptr;
  DeviceBlock hits, sub_block;
  hits.p = dist->EndSelect(dev, &count, sub_kw ? &subs : nullptr, sub_kw ? &nsub : nullptr, order, MSG_SUPPRESS, &es);
  sub_block.p = subs;
  if (es.global_code) KWO_MessageThrowErrstate(MSG_LONGJMP, &es);  // the pass releases the device
  og::Tmp sub(nsub >= 1 ? objref_result(reinterpret_cast<const int32_t *>(subs), nsub) : nullptr);
  pass.armed = false;
  dist->ReleaseSelect(dev, 0, &es);
  pass.selecting = false;
  {
    KWO_MSG_ERRSTATE rel{};
    igSrcDestSetCurrent(self, 0, MSG_LONGJMP, &rel);
  }
  if (dev->flags & KWO_DS_ERRPENDING) dev->flags &= ~static_cast<uint32_t>(KWO_DS_SELECTING);
  igDrawRaisePending(dev);
  store_sub(sub_kw, sub.release());
  return count > 0 ? objref_result(static_cast<const int32_t *>(hits.p), count) : nullptr;
}

// The views among the scene's or view group's own children whose viewport
// meets the box, the child drawn last first.
KWO_VARIABLE *select_views(KWO_HEAPVAR *self, KWO_HEAPVAR *picture, const float box[4], KWO_VARIABLE *sub_kw) {
  const float left = box[0] - box[2] / 2, bottom = box[1] - box[3] / 2;
  const float right = left + box[2], top = bottom + box[3];
  std::vector<int32_t> hits;
  for (KWO_HEAPVAR *child : og_view::visible_children(picture)) {
    if (!KWO_ogIsA(child->id, "KWOGRVIEW")) continue;
    float vp[4];
    KWO_igViewGetViewport(child, self, vp, 1);
    if (left <= vp[0] + vp[2] && bottom <= vp[1] + vp[3] && right >= vp[0] && top >= vp[1])
      hits.push_back(static_cast<int32_t>(child->id));
  }
  std::reverse(hits.begin(), hits.end());
  store_sub(sub_kw, nullptr);
  return objref_result(hits.data(), static_cast<int64_t>(hits.size()));
}

KWO_VARIABLE *srcdest_select(int argc, KWO_VARIABLE *argv[], char *argk) {
  Guarded guard("KWOGRSRCDEST::SELECT");
  if (!guard.entered) return KWO_GettmpLong(-1);
  SelectKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_select_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  KWO_VARIABLE *order_v = kw.order;
  const KWO_LONG64 order = given(order_v) ? og::long64_of(order_v) : 0;
  if (order > 1) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "ORDER");
  KWO_VARIABLE *units_v = kw.units;
  KWO_LONG64 units = given(units_v) ? og::long64_of(units_v) : 0;
  if (units < 0 || units > 3) {
    KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "UNITS");
    units = 0;
  }
  float pos[2];
  pair_arg(plain[2], pos, MSG_LONGJMP);
  float box[4] = {0, 0, 3, 3};
  KWO_VARIABLE *dims_v = kw.dims;
  const bool has_dims = given(dims_v);
  if (has_dims) {
    if (!(dims_v->flags & VAR_ARRAY) || dims_v->value.arr->n_elts != 2)
      KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, 2, "DIMENSIONS");
    pair_arg(dims_v, box + 2, MSG_LONGJMP);
  }
  if (units != 0) {
    const float *cd = static_cast<float *>(KWO_ogTag(self, "CLIENTDIMENSIONS"));
    double sx = 1, sy = 1;
    KWO_GraphUnitScale(static_cast<int>(units), 0, static_cast<double *>(KWO_ogTag(self, "RESOLUTION")), cd[0], cd[1],
                       &sx, &sy);
    pos[0] = static_cast<float>(pos[0] * sx);
    pos[1] = static_cast<float>(pos[1] * sy);
    if (has_dims) {
      box[2] = static_cast<float>(box[2] * sx);
      box[3] = static_cast<float>(box[3] * sy);
    }
  }
  const KWO_HVID pid = object_of(plain[1], "KWOGRVIEW", "KWOGRSCENE", "KWOGRVIEWGROUP");
  if (!pid) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrScene or KWOgrView or KWOgrViewGroup");
  KWO_HEAPVAR *picture = KWO_ogObject(pid);
  KWO_VARIABLE *sub_kw = kw.sub;
  KWO_VARIABLE *result = nullptr;
  if (KWO_ogIsA(pid, "KWOGRVIEW")) {
    box[0] = pos[0] + 0.5f;
    box[1] = pos[1] + 0.5f;
    result = select_view(self, picture, box, static_cast<KWO_LONG>(order), sub_kw);
  } else {
    box[0] = pos[0];
    box[1] = pos[1];
    result = select_views(self, picture, box, sub_kw);
  }
  return result ? result : KWO_GettmpLong(-1);
}

// ---- PICKDATA

// A float converted to int the way the box arithmetic truncates, or false
// when it is not finite or too large to be a pixel.
bool trunc_int(double v, int64_t *out) {
  if (!std::isfinite(v) || std::fabs(v) > 1.0e9) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

struct PickOut {
  og::Tmp xyz, status;
  double *x = nullptr;
  KWO_LONG *s = nullptr;
  int64_t w = 1, h = 1;
};

void make_outputs(PickOut &o) {
  if (o.w > 1 || o.h > 1) {
    const KWO_MEMINT d3[3] = {3, o.w, o.h}, d2[2] = {o.w, o.h};
    o.x = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 3, d3, 0, &o.xyz.v));
    o.s = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, 2, d2, 0, &o.status.v));
  } else {
    o.x = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, 0, &o.xyz.v));
    o.status.v = KWO_GettmpLong(-1);
    o.s = &o.status.v->value.l;
  }
  std::fill(o.x, o.x + 3 * o.w * o.h, -1.0);
  std::fill(o.s, o.s + o.w * o.h, -1);
}

// Reads the depth under the box and unprojects each pixel; answers the
// PICKDATA result.
KWO_LONG pick(KWO_HEAPVAR *self, KWO_HEAPVAR *view, KWO_HEAPVAR *object, const float pos[2],
              const std::vector<KWO_HVID> &path, PickOut &o) {
  double ctm[16], proj[16], m[16], inv[16];
  KWO_igGraphicGetCTM(object, view, 0, ctm, path.empty() ? nullptr : path.data(), static_cast<int>(path.size()));
  KWO_igViewGetProjMat(view, self, proj, 1);
  KWO_MMMatMult_d(ctm, proj, m);
  if (!KWO_MMInvertMat_d(m, inv)) return -1;
  float vpf[4];
  KWO_igViewGetViewport(view, self, vpf, 1);
  int64_t vx, vy, vw, vh, cx, cy;
  if (!trunc_int(vpf[0], &vx) || !trunc_int(vpf[1], &vy) || !trunc_int(vpf[2], &vw) || !trunc_int(vpf[3], &vh))
    return -1;
  if (vw <= 0 || vh <= 0) return -1;
  if (!trunc_int(pos[0] + 0.5, &cx) || !trunc_int(pos[1] + 0.5, &cy)) return -1;
  int64_t bx, by;
  if (!trunc_int(static_cast<double>(cx) - static_cast<double>(o.w) * 0.5 + 0.5, &bx) ||
      !trunc_int(static_cast<double>(cy) - static_cast<double>(o.h) * 0.5 + 0.5, &by))
    return -1;
  bx -= vx;
  by -= vy;
  if (bx >= vw || by >= vh || bx + o.w <= 0 || by + o.h <= 0) return -1;
  const int64_t lc = std::max<int64_t>(0, -bx), bc = std::max<int64_t>(0, -by);
  const int64_t rc = std::max<int64_t>(0, bx + o.w - vw), tc = std::max<int64_t>(0, by + o.h - vh);
  const int64_t cw = o.w - lc - rc, ch = o.h - bc - tc;
  bool clipped = lc || bc || rc || tc;

  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  igSrcDestSetCurrent(self, 1, MSG_LONGJMP, nullptr);
  DeviceBlock depth;
  {
    struct Release {
      KWO_HEAPVAR *dest;
      ~Release() {
        KWO_MSG_ERRSTATE es{};
        try {
          igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, &es);
        } catch (...) {
          // an error on the way out is the one the caller sees
        }
      }
    } release{self};
    dist->SetViewport(dev, vpf);
    const float rect[4] = {static_cast<float>(bx + lc), static_cast<float>(by + bc), static_cast<float>(cw),
                           static_cast<float>(ch)};
    int32_t allocated = 0;
    depth.p = dist->ReadDepthBuffer(dev, rect, &allocated, MSG_LONGJMP, nullptr);
    depth.owned = allocated != 0;
    if (!depth.p) return -1;
  }
  const auto *z = static_cast<const float *>(depth.p);
  bool any_hit = false, any_w0 = false;
  for (int64_t j = 0; j < ch; j++)
    for (int64_t i = 0; i < cw; i++) {
      const int64_t cell = (bc + j) * o.w + (lc + i);
      const double zz = z[j * cw + i];
      KWO_LONG st = zz <= 0.9999 ? 1 : 0;
      // A pixel's column and row, not its centre, place it in the viewport.
      const double p[4] = {static_cast<double>(bx + lc + i) / static_cast<double>(vw) * 2 - 1,
                           static_cast<double>(by + bc + j) / static_cast<double>(vh) * 2 - 1, zz * 2 - 1, 1};
      double q[4] = {0, 0, 0, 0};
      for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) q[c] += p[r] * inv[r * 4 + c];
      if (q[3] == 0) {
        st = -1;
        any_w0 = true;
      } else {
        for (int c = 0; c < 3; c++) o.x[3 * cell + c] = q[c] / q[3];
      }
      if (st == 1) any_hit = true;
      o.s[cell] = st;
    }
  if (clipped || any_w0) return -1;
  return any_hit ? 1 : 0;
}

KWO_VARIABLE *srcdest_pickdata(int argc, KWO_VARIABLE *argv[], char *argk) {
  PickKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_pick_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  PickOut o;
  KWO_VARIABLE *dims_v = kw.dims;
  if (given(dims_v)) {
    if (!(dims_v->flags & VAR_ARRAY) || dims_v->value.arr->n_elts != 2)
      KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, 2, "DIMENSIONS");
    og::Tmp l(KWO_CvtLng64(1, &dims_v));
    const auto *d = reinterpret_cast<const KWO_LONG64 *>(l.v->value.arr->data);
    // A box wider than any drawable would only allocate.
    o.w = std::clamp<KWO_LONG64>(d[0], 1, 1 << 16);
    o.h = std::clamp<KWO_LONG64>(d[1], 1, 1 << 16);
  }
  make_outputs(o);
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  KWO_LONG result = -1;
  const KWO_HVID vid = object_of(plain[1], "KWOGRVIEW");
  const KWO_HVID oid = vid ? object_of(plain[2], "KWOGRGRAPHIC", "KWOGRMODEL") : 0;
  KWO_VARIABLE *path_v = kw.path;
  std::vector<KWO_HVID> path;
  float pos[2];
  if (!vid) {
    KWO_Message(KWO_M_NOTCLASS, MSG_RET, "1", "KWOgrView");
  } else if (!oid) {
    KWO_Message(KWO_M_NOTCLASS, MSG_RET, "2", "KWOgrGraphic or KWOgrModel");
  } else if (given(path_v) && (path_v->type != TYP_OBJREF || !(path_v->flags & VAR_ARRAY))) {
    KWO_MessageVE_REQOBJREF(path_v, MSG_RET);
  } else if (!igSrcDestDist(self) || !igSrcDestDev(self)) {
    KWO_Message(KWO_M_GR2_NORENDERER, MSG_RET);
  } else if (pair_arg(plain[3], pos, MSG_RET)) {
    if (given(path_v)) path = og::objrefs(path_v);
    result = pick(self, KWO_ogObject(vid), KWO_ogObject(oid), pos, path, o);
  }
  og_gr::store_out(plain[4], o.xyz.release());
  KWO_VARIABLE *st_kw = kw.status;
  if (st_kw) og_gr::store_out(st_kw, o.status.release());
  return KWO_GettmpLong(result);
}

// A new object of a class from positional arguments (its INIT run), as the
// temporary reference that holds it.
KWO_VARIABLE *new_object(const char *cls, std::initializer_list<KWO_VARIABLE *> args) {
  og::Tmp name(KWO_StrToSTRING(cls));
  std::vector<KWO_VARIABLE *> argv{name.v};
  argv.insert(argv.end(), args.begin(), args.end());
  return KWO_ObjNew(static_cast<int>(argv.size()), argv.data(), nullptr);
}

// The palette an indexed picture's values mean, as a palette object.
KWO_VARIABLE *palette_object(const UCHAR lut[768]) {
  KWO_VARIABLE *c[3] = {nullptr, nullptr, nullptr};
  og::Tmp g0, g1, g2;
  og::Tmp *g[3] = {&g0, &g1, &g2};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(KWO_MakeTempVector(TYP_BYTE, 256, KWO_ARR_INI_ZERO, &c[i]), lut + 256 * i, 256);
    g[i]->v = c[i];
  }
  return new_object("KWOgrPalette", {c[0], c[1], c[2]});
}

// READ: the destination's picture as a new image object. A device that
// cannot be read gives an image of zeros after its message.
KWO_VARIABLE *srcdest_read(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  const bool indexed = *og::lng(self, "COLORMODEL") == 1;
  UCHAR lut[768];
  og::Tmp data(igDestPixelArray(self, nullptr, 1, indexed ? lut : nullptr));
  og::Tmp image(new_object("KWOgrImage", {data.v}));
  KWO_HEAPVAR *img = KWO_ogObject(image.v->value.hvid);
  *og::lng(img, "CHANNEL") = 0xFFFFFF;
  *og::lng(img, "INTERLEAVE") = 0;
  if (indexed) {
    og::Tmp pal(palette_object(lut));
    KWO_ogSetRef(og::ref(img, "PALETTE"), pal.v->value.hvid);
  }
  return image.release();
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(srcdest_read), "KWOGRSRCDEST::READ", 1, 1, 0, nullptr},
    {OG_FN(srcdest_select), "KWOGRSRCDEST::SELECT", 3, 3, OG_KW, nullptr},
    {OG_FN(srcdest_pickdata), "KWOGRSRCDEST::PICKDATA", 5, 5, OG_KW, nullptr},
};

}  // namespace

void og_select_init() {
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
