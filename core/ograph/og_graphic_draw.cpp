// What every graphic atom does around its own drawing: device state from
// the common properties and the guarded DRAWSELF; the current
// transformation matrix and GETCTM; the data range; and the named lists of
// vertex attributes and multi-texture coordinates that shaders read.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/igcolor.h"
#include "kwo/og_dest.h"
#include "kwo/og_view.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "og_graphic_common.h"
#include "og_palette_util.h"

using og::Tmp;

namespace {

// Draws a graphic by setting device state from its properties, running its shader and DRAWSELF,
// and putting the state back. It also builds transformation matrices by walking up the parents,
// and keeps named values in linked lists of heap variables. Language methods at the end wrap these
// steps and are registered by og_graphic_draw_init, which also fills the keyword table that GETCTM
// needs, so it has to run first. Shaders and DRAWSELF are language code that may destroy objects,
// so handles are looked up again after such calls.
KWO_OG_TABLE *g_ctm_table = nullptr;
void view_projection(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, int unclipped, double out[16]) {
  KWO_igViewGetProjMat(view, dest, out, unclipped);
}
// The view's projection; unit tests put one of their own in its place.
igViewProjMatFn g_view_proj = view_projection;

double *dbl(KWO_HEAPVAR *s, const char *tag) { return static_cast<double *>(KWO_ogTag(s, tag)); }

// The coordinate-conversion matrix of a graphic.
void conv_matrix(KWO_HEAPVAR *g, double c[16]) {
  KWO_MMIdentity_d(c);
  const double *x = og::dbl(g, OG_TAG("XCOORD_CONV")), *y = og::dbl(g, OG_TAG("YCOORD_CONV")),
               *z = og::dbl(g, OG_TAG("ZCOORD_CONV"));
  // Points are row vectors, so scales sit on the diagonal and offsets in the last row. XCOORD_CONV
  // = [10, 2] takes x = 3 to 3 * 2 + 10 = 16.
  c[0] = x[1];
  c[5] = y[1];
  c[10] = z[1];
  c[12] = x[0];
  c[13] = y[0];
  c[14] = z[0];
}

// Makes m the left operand, so b takes effect after what m already holds. The product goes through
// a local buffer because m is both input and result.
void mult_right(double m[16], const double b[16]) {
  double out[16];
  KWO_MMMatMult_d(m, b, out);
  std::memcpy(m, out, sizeof out);
}

// The next parent up the tree: the last unconsumed path entry when it
// holds the object, else the object's PARENT.
KWO_HVID next_parent(KWO_HEAPVAR *cur, const KWO_HVID *path, int *left) {
  // The path runs from the top down and is consumed from its end: with [A, B], the first step up
  // takes B and the next takes A. An entry that does not hold the object stays unconsumed, which
  // KWO_igGraphicGetCTM later reports.
  if (path && *left > 0) {
    KWO_HVID p = path[*left - 1];
    if (KWO_ogIsA(p, "KWOGRCONTAINER") && igContainerHolds(p, cur)) {
      --*left;
      return p;
    }
  }
  if (!KWO_ogIsA(cur->id, "KWOGRCOMPONENT")) return 0;
  return *og::ref(cur, "PARENT");
}

// A one-element path of a null object is no path.
int path_len_of(const KWO_HVID *path, int n) { return (n == 1 && path && path[0] == 0) ? 0 : n; }

// ---- variable lists

struct VarNode {
  // These point into the node's own structure data, so writing through them edits the list. They
  // are valid only while the node's heap variable lives.
  KWO_HVID *next;
  KWO_STRING *name;
  KWO_HVID *value;
};

// Fills n only when id is a live heap variable holding a shader-variable structure. Offsets are
// looked up by tag name, so the code does not depend on the order of the tags.
bool var_node(KWO_HVID id, VarNode &n) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || !(hv->value.flags & VAR_STRUCT) || hv->value.value.s.sdef != KWO_StructDefShaderVariable()) return false;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  char *base = reinterpret_cast<char *>(hv->value.value.s.arr->data);
  n.next = reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "HVIDNEXT", MSG_LONGJMP, nullptr));
  n.name = reinterpret_cast<KWO_STRING *>(base + KWO_StructTagInfoByName(def, "NAME", MSG_LONGJMP, nullptr));
  n.value = reinterpret_cast<KWO_HVID *>(base + KWO_StructTagInfoByName(def, "VALUE", MSG_LONGJMP, nullptr));
  return true;
}

// Stores a copy of value under name in the list that head names.
void list_store(KWO_HVID *head, const std::string &name, KWO_VARIABLE *value) {
  // A known name gets its value overwritten in place, which keeps the heap variable's handle. A
  // new value variable is made only when the old one is gone.
  if (KWO_HVID found = igVariableListFind(*head, name.c_str())) {
    VarNode n;
    var_node(found, n);
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(*n.value)) {
      KWO_VarCopy(value, &hv->value);
      return;
    }
    *n.value = KWO_HeapVarNew(TYP_POINTER, value, KWO_HVNEW_EXEMPT, MSG_LONGJMP)->id;
    return;
  }
  KWO_VARIABLE *sv = nullptr;
  KWO_MakeTempStructVector(KWO_StructDefShaderVariable(), 1, &sv, 1);
  KWO_HVID node;
  {
    // The guard covers the temporary structure if making the heap variable throws.
    Tmp held(sv);
    node = KWO_HeapVarNew(TYP_POINTER, sv, KWO_HVNEW_MOVE | KWO_HVNEW_EXEMPT, MSG_LONGJMP)->id;
  }
  VarNode n;
  var_node(node, n);
  try {
    *n.value = KWO_HeapVarNew(TYP_POINTER, value, KWO_HVNEW_EXEMPT, MSG_LONGJMP)->id;
  } catch (...) {
    // The node is not in the list yet, so it has to be deleted here or nothing would refer to it.
    KWO_HeapVarDelete(node, nullptr, 0);
    throw;
  }
  // The node is linked only after its value and name are in place, so a walk of the list does not
  // meet a half-filled node. New names go to the front.
  KWO_ogStoreText(n.name, name.c_str());
  *n.next = *head;
  *head = node;
}

// An unknown name leaves out undefined, which is how the caller can tell that nothing was stored.
void list_fetch(KWO_HVID head, const std::string &name, KWO_VARIABLE *out) {
  VarNode n;
  KWO_HVID found = igVariableListFind(head, name.c_str());
  KWO_HEAPVAR *hv = found && var_node(found, n) ? KWO_HeapVarHashFind(*n.value) : nullptr;
  if (hv) KWO_VarCopy(&hv->value, out);
  else KWO_Delvar(out);
}

// Settles a pending restore through the object's RESTORE method; false
// when that failed.
bool restore_ok(KWO_HEAPVAR *self) {
  // Objects without the restored flag skip the method call, so this check is cheap on the usual
  // path.
  if (!(self->flags & KWO_HV_RESTORED)) return true;
  try {
    KWO_ObjCallMethodByString("RESTORE", self->id, nullptr, 0, nullptr, nullptr);
  } catch (...) {
    return false;
  }
  // Also counts as failed when the RESTORE method has left no live object behind.
  return KWO_ogObject(self->id) != nullptr;
}

// Texture units share the named-list code by using their number as the name: unit 3 is stored
// under "3".
std::string unit_name(KWO_VARIABLE *v) { return std::to_string(KWO_LongScalar(v)); }

// ---- shaders

// The device context of a destination argument, or null.
KWO_DS_CONTEXT *dev_of(KWO_VARIABLE *dest) {
  KWO_HEAPVAR *d = dest && dest->type == TYP_OBJREF ? KWO_ogObject(dest->value.hvid) : nullptr;
  return d && KWO_ogIsA(d->id, "KWOGRSRCDEST") ? igSrcDestDev(d) : nullptr;
}

// ACTIVATE(destination[, position, count]) of one shader: 1 when it
// answered 1. It runs as a part of the draw: an error in it is noted in the
// device context, and the draw stops there.
int activate_one(KWO_HVID shader, KWO_VARIABLE *dest, int pos, int count) {
  KWO_VARIABLE *res = nullptr;
  KWO_VARIABLE p{}, c{};
  p.type = c.type = TYP_LONG;
  p.value.l = pos;
  c.value.l = count;
  KWO_VARIABLE *argv[3] = {dest, &p, &c};
  // A negative position marks a shader used alone, which gets the destination as its only
  // argument; a chain member also gets its position and the member count. A non-zero return from
  // the call counts as not activated.
  if (igCallDrawMethodByName(dev_of(dest), MSG_LONGJMP, "ACTIVATE", KWO_ogObject(shader), &res, pos < 0 ? 1 : 3, argv,
                             nullptr))
    return 0;
  Tmp g(res);
  return res && res->type != TYP_UNDEFINED && og::long64_of(res) == 1;
}

void deactivate_one(KWO_HVID shader, KWO_VARIABLE *dest) {
  KWO_VARIABLE *argv[1] = {dest};
  igCallDrawMethodByName(dev_of(dest), MSG_LONGJMP, "DEACTIVATE", KWO_ogObject(shader), nullptr, 1, argv, nullptr);
}

// The view above an object and the destination's draw path, for GETCTM.
struct PathArg {
  std::vector<KWO_HVID> ids;
  // An empty path is given as null, which next_parent takes as no path at all.
  const KWO_HVID *data() const { return ids.empty() ? nullptr : ids.data(); }
  int size() const { return static_cast<int>(ids.size()); }
};

}  // namespace

extern "C" {

// Compares length and bytes, so the match is case-sensitive, and an unset name equals the empty
// one. The step limit ends the walk if the links form a loop; a broken link ends it with 0.
KWO_HVID igVariableListFind(KWO_HVID head, const char *name) {
  size_t len = std::strlen(name);
  for (int guard = 0; head && guard < 10000000; guard++) {
    VarNode n;
    if (!var_node(head, n)) return 0;
    const KWO_STRING *s = n.name;
    size_t have = s->slen > 0 && s->s ? static_cast<size_t>(s->slen) : 0;
    if (have == len && (len == 0 || std::memcmp(s->s, name, len) == 0)) return head;
    head = *n.next;
  }
  return 0;
}

void igVariableListFree(KWO_HVID head) {
  for (int guard = 0; head && guard < 10000000; guard++) {
    VarNode n;
    if (!var_node(head, n)) return;
    // The next handle has to be read before the node is deleted, because it is stored inside the
    // node.
    KWO_HVID next = *n.next;
    og_attr::drop(n.value);
    KWO_StrDelete(n.name, 1);
    KWO_HeapVarDelete(head, nullptr, 0);
    head = next;
  }
}

// Marks both the node and its value, matching the exempt option list_store uses when it creates
// them.
void igVariableListExempt(KWO_HVID head) {
  for (int guard = 0; head && guard < 10000000; guard++) {
    VarNode n;
    if (!var_node(head, n)) return;
    KWO_HeapVarHashFind(head)->flags |= KWO_HV_EXEMPT;
    if (KWO_HEAPVAR *v = KWO_HeapVarHashFind(*n.value)) v->flags |= KWO_HV_EXEMPT;
    head = *n.next;
  }
}

void igVariableListStore(KWO_HVID *head, const char *name, KWO_VARIABLE *value) { list_store(head, name, value); }
void igVariableListFetch(KWO_HVID head, const char *name, KWO_VARIABLE *out) { list_fetch(head, name, out); }

// For a chain, handled becomes 1 only when each member has answered 1. With three members, if the
// second answers 0, the third is not asked and handled stays 0. A member that is no shader ends it
// the same way.
void igShaderActivate(KWO_HVID shader, KWO_VARIABLE *dest, int *handled) {
  *handled = 0;
  if (!shader || !KWO_ogObject(shader)) return;
  if (KWO_ogIsA(shader, "KWOGRSHADER")) {
    *handled = activate_one(shader, dest, -1, 0);
    return;
  }
  if (!KWO_ogIsA(shader, "KWOGRFILTERCHAIN")) return;
  KWO_HEAPVAR *chain = KWO_ogObject(shader);
  const KWO_LONG force = *og::lng(chain, "FORCE_FILTER");
  std::vector<KWO_HVID> members = og_gr::container_members(shader);
  const int count = static_cast<int>(members.size());
  for (int p = 0; p < count; p++) {
    KWO_HEAPVAR *s = KWO_ogObject(members[p]);
    if (!s || !KWO_ogIsA(members[p], "KWOGRSHADER")) return;
    KWO_LONG *flags = og::lng(s, "FLAGS");
    // The lowest FLAGS bit carries FORCE_FILTER to the member for this one call. A saved value of
    // 6 becomes 7 when forced, and 7 becomes 6 when not; the saved value is put back afterwards.
    const KWO_LONG saved = *flags;
    *flags = force ? (saved | 1) : (saved & ~1);
    int ok;
    try {
      ok = activate_one(members[p], dest, p, count);
    } catch (...) {
      // ACTIVATE may have destroyed the member, so FLAGS is written back only if its handle is
      // still live.
      if (KWO_ogObject(members[p])) *og::lng(s, "FLAGS") = saved;
      throw;
    }
    if (KWO_ogObject(members[p])) *og::lng(s, "FLAGS") = saved;
    if (!ok) return;
  }
  *handled = 1;
}

void igShaderDeactivate(KWO_HVID shader, KWO_VARIABLE *dest) {
  if (!shader || !KWO_ogObject(shader)) return;
  if (KWO_ogIsA(shader, "KWOGRSHADER")) {
    deactivate_one(shader, dest);
  } else if (KWO_ogIsA(shader, "KWOGRFILTERCHAIN")) {
    std::vector<KWO_HVID> members = og_gr::container_members(shader);
    // A chain is deactivated through its first member alone.
    if (!members.empty() && KWO_ogIsA(members[0], "KWOGRSHADER")) deactivate_one(members[0], dest);
  }
}

// The search starts at the parent, so the object itself is not tested. It gives null when the
// parents run out before a view is found, and the step limit stops a loop in the parent links.
KWO_HEAPVAR *igFindParentView(KWO_HEAPVAR *object, const KWO_HVID *path, int path_count) {
  int left = path_len_of(path, path_count);
  KWO_HEAPVAR *cur = object;
  for (int guard = 0; cur && guard < 100000; guard++) {
    KWO_HVID p = next_parent(cur, path, &left);
    KWO_HEAPVAR *hv = KWO_ogObject(p);
    if (!hv) return nullptr;
    if (KWO_ogIsA(p, "KWOGRVIEW")) return hv;
    cur = hv;
  }
  return nullptr;
}

igViewProjMatFn igGraphicSetViewProjMat(igViewProjMatFn fn) {
  igViewProjMatFn old = g_view_proj;
  // Null brings back the built-in projection, and the previous function is returned so that a
  // caller can reinstate it.
  g_view_proj = fn ? fn : view_projection;
  return old;
}

int KWO_igGraphicGetCTM(KWO_HEAPVAR *self, KWO_HEAPVAR *view, KWO_HVID top, double ctm[16], const KWO_HVID *path,
                        int path_count) {
  // A model contributes its own TRANSFORM as the start of the product; other objects start from
  // identity.
  if (KWO_ogIsA(self->id, "KWOGRMODEL")) std::memcpy(ctm, KWO_ogTag(self, "TRANSFORM"), 16 * sizeof(double));
  else KWO_MMIdentity_d(ctm);
  int left = path_len_of(path, path_count);
  KWO_HEAPVAR *cur = self;
  for (int guard = 0; guard < 100000; guard++) {
    KWO_HVID p = next_parent(cur, path, &left);
    KWO_HEAPVAR *hv = KWO_ogObject(p);
    // The top object's own transform is left out. Its path entry has already been consumed by
    // next_parent, so a path that includes top is not reported as bad.
    if (!hv || p == top) break;
    if (KWO_ogIsA(p, "KWOGRMODEL")) {
      mult_right(ctm, static_cast<const double *>(KWO_ogTag(hv, "TRANSFORM")));
    } else if (KWO_ogIsA(p, "KWOGRROIGROUP")) {
      double c[16];
      conv_matrix(hv, c);
      mult_right(ctm, c);
    } else {
      // Any other kind of parent, such as a view, ends the chain of transforms.
      break;
    }
    cur = hv;
  }
  // Entries left over mean the path does not lead up from this object.
  if (left > 0) KWO_Message(KWO_M_GR2_BADALIASPATH, MSG_LONGJMP);
  if (KWO_ogIsA(self->id, "KWOGRGRAPHIC") && igGraphicGetReady(self)) {
    double c[16], out[16];
    conv_matrix(self, c);
    // The graphic's own conversion goes on the left because it applies before the parents'
    // transforms. With scale 2, offset 10 and a model shift of 5, x = 3 gives 16 and then 21; the
    // opposite order would give 26.
    KWO_MMMatMult_d(c, ctm, out);
    std::memcpy(ctm, out, sizeof out);
  }
  if (view) {
    double t[16];
    KWO_MMIdentity_d(t);
    const double *eye = dbl(view, "EYE");
    // Moves the eye to the origin after all model transforms, ready for a projection to be
    // multiplied on.
    t[12] = -eye[0];
    t[13] = -eye[1];
    t[14] = -eye[2];
    mult_right(ctm, t);
  }
  return 1;
}

void KWO_GrGraphicDraw(KWO_HEAPVAR *self, KWO_HEAPVAR *dest, KWO_HEAPVAR *view) {
  // A pending restore has to be finished first, since everything below reads the graphic's fields.
  // A hidden graphic then returns before any device state is touched.
  og_gr::graphic_settle(self);
  if (*og::lng(self, OG_TAG("HIDE"))) return;
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) return;
  // The graphic's palette replaces the device's only when it is live and the destination's
  // COLORMODEL is 0; the same two conditions decide whether it is put back.
  const KWO_HVID palette = KWO_ogLive(*og::ref(self, OG_TAG("PALETTE")), "KWOGRPALETTE");
  const bool rgb = *og::lng(dest, OG_TAG("COLORMODEL")) == 0;
  if (palette && rgb) dev->paletteId = static_cast<int32_t>(palette);
  if (KWO_VARIABLE *c = igGraphicGetColorVar(self)) {
    igColor rec{};
    KWO_igInitColorFromVPTR(&rec, c, 1);
    KWO_igSrcDestSetColor(dest, &rec);
  }
  dist->SetAlpha(dev, *og::flt(self, OG_TAG("ALPHACHANNEL")));
  // Kept in a local so that the PopMatrix in restore matches this PushMatrix, even if the graphic
  // changes or is destroyed during the draw.
  const bool ready = igGraphicGetReady(self) != 0;
  if (ready) {
    dist->PushMatrix(dev, MSG_LONGJMP, nullptr);
    double c[16];
    conv_matrix(self, c);
    dist->MultMatrix(dev, c);
  }
  const KWO_LONG test = *og::lng(self, OG_TAG("DEPTH_TEST_DISABLE"));
  const KWO_LONG func = *og::lng(self, OG_TAG("DEPTH_TEST_FUNCTION"));
  const KWO_LONG write = *og::lng(self, OG_TAG("DEPTH_WRITE_DISABLE"));
  og_gr::DrawState st;
  og_gr::push_state(dist, dev, *og::ref(self, OG_TAG("CLIP_PLANES")), test, func, write, st);
  KWO_VARIABLE dcell, vcell;
  og_gr::objref_cell(&dcell, dest->id);
  og_gr::objref_cell(&vcell, view ? view->id : 0);
  int handled = 0;
  const KWO_HVID shader = KWO_ogLive(*og::ref(self, OG_TAG("SHADER")), nullptr);
  const KWO_HVID dest_id = dest->id;
  // What the draw set is put back from these locals: a shader or DRAWSELF
  // may destroy the graphic, and only a live destination is touched again.
  auto restore = [&] {
    if (!og_gr::device_alive(dest_id, dev)) return;
    og_gr::pop_state(dist, dev, test, func, write, st);
    if (palette && rgb) {
      // Goes back to the destination's own PALETTE, read afresh, rather than to an id saved before
      // the draw.
      dev->paletteId = static_cast<int32_t>(KWO_ogLive(*og::ref(KWO_ogObject(dest_id), "PALETTE"), "KWOGRPALETTE"));
    }
    if (ready) dist->PopMatrix(dev, MSG_LONGJMP, nullptr);
  };
  try {
    igShaderActivate(shader, &dcell, &handled);
    KWO_VARIABLE *args[2] = {&dcell, &vcell};
    static KWO_IDENT *drawself = KWO_IdentHash("DRAWSELF", 0, 0, MSG_LONGJMP, nullptr);
    // The shader may have destroyed either object or aborted the draw, so all three conditions are
    // checked again before DRAWSELF is called.
    if (KWO_ogObject(self->id) && KWO_ogObject(dest_id) && !(dev->flags & IG_DRAW_ABORTED))
      igCallDrawMethod(dev, MSG_LONGJMP, drawself, self, nullptr, 2, args, nullptr, nullptr, 0);
    if (handled && KWO_ogObject(dest_id)) igShaderDeactivate(shader, &dcell);
  } catch (...) {
    // An error in the shader or DRAWSELF must not leave matrix, depth or clipping settings behind
    // for the next graphic, so they are put back before the error goes on.
    restore();
    throw;
  }
  restore();
}

}  // extern "C"

namespace {

// ---- methods

void gr_draw(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  KWO_HEAPVAR *view = nullptr;
  // A view argument that is not a scalar object reference is treated as no view, and DRAWSELF then
  // gets a null reference.
  if (argv[2]->type == TYP_OBJREF && !(argv[2]->flags & VAR_ARRAY)) view = KWO_ogObject(argv[2]->value.hvid);
  KWO_GrGraphicDraw(self, dest, view);
}

// The object of a reference keyword, or null; -559 naming the keyword when
// it is not of the class.
KWO_HEAPVAR *class_arg(KWO_VARIABLE *v, const char *kw, const char *cls, const char *shown) {
  // An omitted or undefined keyword gives null without an error. A null reference is refused just
  // like an object of another class, and only the first element of an array is looked at.
  if (!v || v->type == TYP_UNDEFINED) return nullptr;
  KWO_HVID id = v->type == TYP_OBJREF ? og::objrefs(v)[0] : 0;
  if (!id || !KWO_ogIsA(id, cls)) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, kw, shown);
  return KWO_ogObject(id);
}

KWO_VARIABLE *gr_getctm(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  // The guard cleans up the keyword state on each way out, including the errors raised below.
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_ctm_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!restore_ok(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  KWO_VARIABLE *topv = KWO_ogKw(&call, "TOP");
  KWO_VARIABLE *destv = KWO_ogKw(&call, "DESTINATION");
  if (topv && destv) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "TOP and DESTINATION");
  KWO_HEAPVAR *top = class_arg(topv, "TOP", "KWOGRMODEL", "KWOgrModel");
  KWO_HEAPVAR *dest = class_arg(destv, "DESTINATION", "KWOGRSRCDEST", "KWOgrSrcDest");
  PathArg path;
  KWO_VARIABLE *pv = KWO_ogKw(&call, "PATH");
  if (pv && pv->type != TYP_UNDEFINED) {
    if (pv->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(pv, MSG_LONGJMP);
    path.ids = og::objrefs(pv);
    if (path.ids.size() == 1 && path.ids[0] == 0) path.ids.clear();
  } else if (dest) {
    // Without PATH, a draw in progress on the destination supplies its current path, so an object
    // reached through an alias gets the transforms of the place being drawn.
    KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
    if (dev && (dev->flags & IG_DRAW_DRAWING) && dev->drawPath && dev->drawPathCount > 0)
      path.ids.assign(reinterpret_cast<const KWO_HVID *>(dev->drawPath),
                      reinterpret_cast<const KWO_HVID *>(dev->drawPath) + dev->drawPathCount);
  }
  // A view is sought only when DESTINATION is given. Without one, the matrix ends at the model
  // transforms and no projection is added.
  KWO_HEAPVAR *view = dest ? igFindParentView(self, path.data(), path.size()) : nullptr;
  double m[16];
  KWO_igGraphicGetCTM(self, view, top ? top->id : 0, m, path.data(), path.size());
  if (dest && view) {
    double p[16];
    g_view_proj(view, dest, 1, p);
    mult_right(m, p);
  }
  return og_gr::matrix_var(m);
}



KWO_VARIABLE *gr_getdataxyzrange(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og_gr::graphic_settle(self);
  double lo[3], hi[3];
  og_gr::converted_range(self, lo, hi);
  // Arguments 1 to 3 receive the x, y and z pairs; store_out takes over each temporary, even when
  // an argument cannot be written.
  for (int k = 0; k < 3; k++) og_gr::store_out(argv[1 + k], og_gr::pair_var(lo[k], hi[k]));
  return KWO_GettmpLong(1);
}

void gr_setvertexattr(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // A failed restore makes the setters return quietly, while the getters raise an error because
  // they have a result to deliver.
  if (!restore_ok(self)) return;
  std::string name = og::text_arg(argv[1], false);
  KWO_VARIABLE *value = argv[2];
  KWO_VarEnsureSimple(value);
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  list_store(og::ref(self, "HVIDVERTATTRLIST"), name, value);
}

void gr_getvertexattr(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!restore_ok(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  std::string name = og::text_arg(argv[1], false);
  list_fetch(*og::ref(self, "HVIDVERTATTRLIST"), name, argv[2]);
}

void gr_setmultitexture(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!restore_ok(self)) return;
  std::string name = unit_name(argv[1]);
  KWO_VARIABLE *value = argv[2];
  if (!(value->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(value, MSG_LONGJMP);
  KWO_VarEnsureSimple(value);
  // Coordinates are kept as FLOAT whatever type was passed. list_store makes its own copy, so the
  // guard can free a converted temporary on return.
  KWO_VARIABLE *f = KWO_VarTypeConvert(value, TYP_FLOAT);
  Tmp g(f != value ? f : nullptr);
  list_store(og::ref(self, "HVIDMULTITEXTURELIST"), name, f);
}

void gr_getmultitexture(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  if (!restore_ok(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  list_fetch(*og::ref(self, "HVIDMULTITEXTURELIST"), unit_name(argv[1]), argv[2]);
}

const KWO_OG_PROP g_ctm_props[] = {{"DESTINATION", KWO_OG_INIT, nullptr, nullptr},
                                   {"PATH", KWO_OG_INIT, nullptr, nullptr},
                                   {"TOP", KWO_OG_INIT, nullptr, nullptr},
                                   {nullptr, 0, nullptr, nullptr}};

// The counts include the object itself, so GETDATAXYZRANGE has 4: self and three outputs. Both
// GETCTM entries share one function, and KWO_igGraphicGetCTM tells the classes apart.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(gr_getctm), "KWOGRGRAPHIC::GETCTM", 1, 1, OG_KW, nullptr},
    {OG_FN(gr_getctm), "KWOGRMODEL::GETCTM", 1, 1, OG_KW, nullptr},
    {OG_FN(gr_getdataxyzrange), "KWOGRGRAPHIC::GETDATAXYZRANGE", 4, 4, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(gr_draw), "KWOGRGRAPHIC::DRAW", 3, 3, 0, nullptr},
    {OG_FN(gr_setvertexattr), "KWOGRGRAPHIC::SETVERTEXATTRIBUTEDATA", 3, 3, 0, nullptr},
    {OG_FN(gr_getvertexattr), "KWOGRGRAPHIC::GETVERTEXATTRIBUTEDATA", 3, 3, 0, nullptr},
    {OG_FN(gr_setmultitexture), "KWOGRGRAPHIC::SETMULTITEXTURECOORD", 3, 3, 0, nullptr},
    {OG_FN(gr_getmultitexture), "KWOGRGRAPHIC::GETMULTITEXTURECOORD", 3, 3, 0, nullptr},
};

}  // namespace

// The second argument of KWO_ogAddMethods separates functions (1) from procedures (0), so a new
// method must go into the matching table. The counts follow from the array sizes.
void og_graphic_draw_init() {
  const KWO_OG_PROP *lists[] = {g_ctm_props};
  g_ctm_table = KWO_ogTableMake("KWOGRGRAPHIC", lists, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
