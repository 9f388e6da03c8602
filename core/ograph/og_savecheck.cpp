// The checks RESTORE runs over restored object-graphics records before
// anything uses them: one plain function per class, in the table at the
// end. A record holds heap ids and counts that the class's code trusts as
// its own setters made them; a file can say anything, so each check holds
// the record to what those setters make (a count within the array it
// counts, a reference of the kind and class the tag holds, the heap data
// the class owns named by no one else, lists that end).
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kwo/registry.h"
#include "kwo/savecheck.h"
#include "kwo/structs.h"
#include "og_util.h"

namespace {

struct Obj {
  KWO_HEAPVAR *hv;
  KWO_SR_CHECK *cx;
};

constexpr unsigned bit(int type) { return 1u << type; }
constexpr unsigned kReal = bit(TYP_FLOAT) | bit(TYP_DOUBLE);
constexpr unsigned kNumbers = bit(TYP_BYTE) | bit(TYP_INT) | bit(TYP_LONG) | bit(TYP_FLOAT) | bit(TYP_DOUBLE) |
                              bit(TYP_UINT) | bit(TYP_ULONG) | bit(TYP_LONG64) | bit(TYP_ULONG64);
constexpr unsigned kAny = ~0u;

bool refuse(const Obj &o, const char *tag, const char *why) { return KWO_SRCheckRefuse(o.cx, tag, why) != 0; }

KWO_HVID &id_at(const Obj &o, const char *tag) { return *og::ref(o.hv, tag); }
KWO_LONG long_at(const Obj &o, const char *tag) { return *og::lng(o.hv, tag); }

// The value of a live pointer heap variable, or null (none, lost, undefined).
KWO_VARIABLE *value_of(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && !(hv->flags & KWO_HV_OBJECT) && hv->value.type != TYP_UNDEFINED ? &hv->value : nullptr;
}

KWO_MEMINT count_of(const KWO_VARIABLE *v) { return (v->flags & VAR_NOT_SCALAR) ? v->value.arr->n_elts : 1; }

// A value of one of the types, an array unless scalars are taken, whose
// element count is a multiple of per (its first dimension per when it has
// more than one).
bool shaped(const KWO_VARIABLE *v, unsigned types, KWO_MEMINT per, bool scalar_ok) {
  if (v->type <= 0 || v->type > 31 || !(types & bit(v->type)) || (v->flags & VAR_FILE)) return false;
  if (!(v->flags & VAR_NOT_SCALAR)) return scalar_ok && per <= 1;
  const KWO_ARRAY *a = v->value.arr;
  if (per > 1 && (a->n_elts % per != 0 || (a->n_dim > 1 && a->dim[0] != per))) return false;
  return true;
}

// The object owns the heap variable of tag; its value (null for none)
// into *out when it is of the types and shape.
bool own(const Obj &o, const char *tag, unsigned types = kAny, KWO_MEMINT per = 1, KWO_VARIABLE **out = nullptr,
         bool scalar_ok = true) {
  const KWO_HVID id = id_at(o, tag);
  if (!KWO_SRCheckClaim(o.cx, id, tag)) return false;
  KWO_VARIABLE *v = value_of(id);
  if (v && types != kAny && !shaped(v, types, per, scalar_ok)) return refuse(o, tag, "holds data of the wrong type or shape");
  if (out) *out = v;
  return true;
}

bool own_all(const Obj &o, std::initializer_list<const char *> tags, unsigned types = kAny) {
  for (const char *t : tags)
    if (!own(o, t, types)) return false;
  return true;
}

// The object of tag is none, lost, or of one of the classes.
bool object_is(const Obj &o, const char *tag, std::initializer_list<const char *> classes) {
  const KWO_HVID id = id_at(o, tag);
  if (!KWO_ogObject(id)) return true;
  for (const char *c : classes)
    if (KWO_ogIsA(id, c)) return true;
  return refuse(o, tag, "names an object of the wrong class");
}

bool long_in(const Obj &o, const char *tag, KWO_LONG lo, KWO_LONG hi) {
  const KWO_LONG v = long_at(o, tag);
  return (v >= lo && v <= hi) || refuse(o, tag, "is out of range");
}

// Every element of an OBJREF value names none, a lost object, or one of
// the class (any class for null).
bool objects_are(const Obj &o, const char *tag, const KWO_VARIABLE *v, const char *cls, bool owned) {
  if (!v) return true;
  if (v->type != TYP_OBJREF) return refuse(o, tag, "holds no object references");
  const KWO_HVID *ids = (v->flags & VAR_NOT_SCALAR) ? reinterpret_cast<const KWO_HVID *>(v->value.arr->data)
                                                    : &v->value.hvid;
  for (KWO_MEMINT i = 0; i < count_of(v); i++) {
    if (!KWO_ogObject(ids[i])) continue;
    if (cls && !KWO_ogIsA(ids[i], cls)) return refuse(o, tag, "names an object of the wrong class");
    if (owned && !KWO_SRCheckClaim(o.cx, ids[i], tag)) return false;
  }
  return true;
}

// A connectivity list [n, i1 .. in, ...] (ended by -1 or its length) whose
// entries fit in their list and name vertices below nverts.
bool conn_fits(const KWO_VARIABLE *v, KWO_MEMINT nverts) {
  if (!v) return true;
  if (v->type != TYP_LONG) return false;
  const KWO_LONG *l = (v->flags & VAR_NOT_SCALAR) ? reinterpret_cast<const KWO_LONG *>(v->value.arr->data) : &v->value.l;
  const KWO_MEMINT len = count_of(v);
  for (KWO_MEMINT p = 0; p < len;) {
    const KWO_LONG n = l[p];
    if (n == -1) return true;
    if (n < 0 || p + n >= len) return false;
    for (KWO_MEMINT j = p + 1; j <= p + n; j++)
      if (l[j] < 0 || l[j] >= nverts) return false;
    p += n + 1;
  }
  return true;
}

// Vertex data [2 or 3, n] of the precision (FLOAT for 0, DOUBLE for 1);
// the vertex count into *nverts.
bool vertices_fit(const Obj &o, const KWO_VARIABLE *data, KWO_MEMINT *nverts) {
  *nverts = 0;
  if (!long_in(o, "PRECISION", 0, 1)) return false;
  if (!data) return true;
  const int want = long_at(o, "PRECISION") == 1 ? TYP_DOUBLE : TYP_FLOAT;
  if (data->type != want || !(data->flags & VAR_ARRAY)) return refuse(o, "DATA", "does not hold vertices of PRECISION");
  const KWO_ARRAY *a = data->value.arr;
  if ((a->dim[0] != 2 && a->dim[0] != 3) || a->n_elts % a->dim[0] != 0)
    return refuse(o, "DATA", "does not hold two or three values a vertex");
  *nverts = a->n_elts / a->dim[0];
  return true;
}

// A graphic's DATA: the data of its data object (which owns it), or its own.
bool graphic_data(const Obj &o, KWO_VARIABLE **out) {
  const KWO_HVID data = id_at(o, "DATA");
  KWO_HEAPVAR *d = KWO_ogObject(id_at(o, "GRAPHIC_DATA_OBJECT"));
  if (d && KWO_ogIsA(d->id, "KWOGRDATA")) {
    if (data && KWO_HeapVarHashFind(data) && data != *og::ref(d, "PDATA"))
      return refuse(o, "DATA", "is not the data of GRAPHIC_DATA_OBJECT");
    KWO_SRCheckShare(o.cx, data);
  } else if (!KWO_SRCheckClaim(o.cx, data, "DATA")) {
    return false;
  }
  *out = value_of(data);
  return true;
}

// A list of KWOGRSHADER_VARIABLE (or tessellator) nodes from the heap id
// at head through the node tag next: each node of the definition, owned by
// this object, met once; value tags owned too.
bool node_list(const Obj &o, const char *tag, KWO_STRUCTDEF *def, const char *next,
               std::initializer_list<const char *> values) {
  std::unordered_set<KWO_HVID> seen;
  for (KWO_HVID id = id_at(o, tag); id;) {
    KWO_HEAPVAR *n = KWO_HeapVarHashFind(id);
    if (!n) break;
    if (!seen.insert(id).second) return refuse(o, tag, "leads round a loop");
    const KWO_VARIABLE &v = n->value;
    if ((n->flags & KWO_HV_OBJECT) || v.type != TYP_STRUCT || v.value.s.sdef != def || v.value.s.arr->n_elts != 1)
      return refuse(o, tag, "leads to a heap variable that is no list node");
    if (!KWO_SRCheckClaim(o.cx, id, tag)) return false;
    Obj node{n, o.cx};
    for (const char *t : values)
      if (!KWO_SRCheckClaim(o.cx, id_at(node, t), tag)) return false;
    id = id_at(node, next);
  }
  return true;
}

// ---- the classes, base classes first

// Tags of the POINTER type that hold an object.
bool holds_object(const char *tag) {
  for (const char *t : {"SHADER", "GRAPHIC_DATA_OBJECT", "TXTRMAP"})
    if (std::strcmp(t, tag) == 0) return true;
  return false;
}

// Every heap reference names a heap variable of its tag's kind, or none;
// only SELF and _PROXY may name the object itself.
int check_kinds(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  const UCHAR *data = hv->value.value.s.arr->data;
  for (int t = 0; t < def->ntags; t++) {
    const KWO_VARIABLE &tv = def->tags[t].var;
    if (tv.type != TYP_POINTER && tv.type != TYP_OBJREF) continue;
    const char *name = def->tags[t].id->name;
    const bool objects = tv.type == TYP_OBJREF || holds_object(name);
    const KWO_MEMINT n = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
    const auto *ids = reinterpret_cast<const KWO_HVID *>(data + def->tags[t].offset);
    for (KWO_MEMINT i = 0; i < n; i++) {
      KWO_HEAPVAR *r = ids[i] ? KWO_HeapVarHashFind(ids[i]) : nullptr;
      if (r && !(r->flags & (objects ? KWO_HV_OBJECT : KWO_HV_POINTER)))
        return refuse(o, name, objects ? "names a pointer, not an object" : "names an object, not a pointer");
      if (r == hv && std::strcmp(name, "_PROXY") != 0 && std::strcmp(name, "SELF") != 0)
        return refuse(o, name, "names the object itself");
    }
  }
  return 1;
}

// What a component destroys with itself: its proxy (unless itself) and the
// container of its property descriptors with the descriptors in it, owned
// by it alone (a view named there would go while it is drawn).
int check_component(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  const KWO_HVID proxy = id_at(o, "_PROXY");
  if (!own(o, "UVALUE") || (proxy != hv->id && !KWO_SRCheckClaim(cx, proxy, "_PROXY")) ||
      !object_is(o, "PROPERTYDESCRIPTORS", {"KWO_CONTAINER"}))
    return 0;
  KWO_HEAPVAR *pd = KWO_ogObject(id_at(o, "PROPERTYDESCRIPTORS"));
  if (!pd) return 1;
  if (!KWO_SRCheckClaim(cx, pd->id, "PROPERTYDESCRIPTORS")) return 0;
  std::unordered_set<KWO_HVID> seen;
  for (KWO_HVID id = *og::ref(pd, "PHEAD"); id && seen.insert(id).second;) {
    KWO_HEAPVAR *n = KWO_HeapVarHashFind(id);
    if (!n || n->value.type != TYP_STRUCT || n->value.value.s.sdef != KWO_StructDefContainerNode()) break;
    const KWO_HVID child = *og::ref(n, "OOBJ");
    if (KWO_ogObject(child)) {
      if (!KWO_ogIsA(child, "KWOITPROPERTYDESCRIPTOR"))
        return refuse(o, "PROPERTYDESCRIPTORS", "holds an object that is no property descriptor");
      if (!KWO_SRCheckClaim(cx, child, "PROPERTYDESCRIPTORS")) return 0;
    }
    id = *og::ref(n, "PNEXT");
  }
  return 1;
}

// PARENT is a component, and following parents ends.
int check_grcomponent(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  if (!object_is(o, "PARENT", {"KWOGRCOMPONENT"})) return 0;
  std::unordered_set<KWO_HVID> seen{hv->id};
  for (KWO_HEAPVAR *p = KWO_ogObject(id_at(o, "PARENT")); p && KWO_ogIsA(p->id, "KWOGRCOMPONENT");
       p = KWO_ogObject(*og::ref(p, "PARENT")))
    if (!seen.insert(p->id).second) return refuse(o, "PARENT", "leads round a loop");
  return 1;
}

// The children of a graphics container never contain it again (the lists
// walked here are checked themselves: a node met twice ends a walk).
bool reaches(KWO_HEAPVAR *from, KWO_HVID target, std::unordered_set<KWO_HVID> &done) {
  for (KWO_HVID id = *og::ref(from, "PHEAD"); id;) {
    KWO_HEAPVAR *n = KWO_HeapVarHashFind(id);
    if (!n || n->value.type != TYP_STRUCT || n->value.value.s.sdef != KWO_StructDefContainerNode()) break;
    if (!done.insert(id).second) break;
    KWO_HEAPVAR *c = KWO_ogObject(*og::ref(n, "OOBJ"));
    if (c && c->id == target) return true;
    if (c && KWO_ogIsA(c->id, "KWO_CONTAINER") && done.insert(c->id).second && reaches(c, target, done)) return true;
    id = *og::ref(n, "PNEXT");
  }
  return false;
}
int check_grcontainer(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  std::unordered_set<KWO_HVID> done;
  if (reaches(hv, hv->id, done)) return refuse({hv, cx}, "PHEAD", "leads to a child that holds the container");
  return 1;
}

int check_data(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return own({hv, cx}, "PDATA", kNumbers); }

int check_clip_planes(const Obj &o) { return own(o, "CLIP_PLANES", bit(TYP_DOUBLE), 4, nullptr, false); }

int check_model(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return check_clip_planes({hv, cx}); }

// UNITS of views and destinations: 0 to 3, as their setter takes it.
bool units_hold(const Obj &o) {
  const KWO_STRUCTDEF *def = o.hv->value.value.s.sdef;
  for (int t = 0; t < def->ntags; t++)
    if (std::strcmp(def->tags[t].id->name, "UNITS") == 0) return long_in(o, "UNITS", 0, 3);
  return true;
}

int check_view(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  return own(o, "COLOR", kNumbers) && units_hold(o);
}

int check_srcdest(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  return object_is(o, "PALETTE", {"KWOGRPALETTE"}) && units_hold(o);
}

int check_graphic(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_STRUCTDEF *var = KWO_StructDefShaderVariable();
  return check_clip_planes(o) && own(o, "COLOR", kNumbers) && object_is(o, "PALETTE", {"KWOGRPALETTE"}) &&
         object_is(o, "GRAPHIC_DATA_OBJECT", {"KWOGRDATA"}) &&
         object_is(o, "SHADER", {"KWOGRSHADER", "KWOGRFILTERCHAIN"}) &&
         node_list(o, "HVIDVERTATTRLIST", var, "HVIDNEXT", {"VALUE"}) &&
         node_list(o, "HVIDMULTITEXTURELIST", var, "HVIDNEXT", {"VALUE"});
}

int check_plot(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *data = nullptr, *syms = nullptr;
  if (!graphic_data(o, &data) || !long_in(o, "PRECISION", 0, 1)) return 0;
  if (data && !shaped(data, kReal, 3, false)) return refuse(o, "DATA", "does not hold three values a point");
  return own(o, "PSYMBOL", bit(TYP_OBJREF), 1, &syms) && objects_are(o, "PSYMBOL", syms, nullptr, false) &&
         own(o, "VERTCOLORS", kNumbers);
}

int check_polyline(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *data = nullptr, *lines = nullptr, *labels = nullptr, *syms = nullptr, *objs = nullptr;
  KWO_MEMINT n = 0;
  if (!graphic_data(o, &data) || !vertices_fit(o, data, &n)) return 0;
  if (!own(o, "POLYLINES", bit(TYP_LONG), 1, &lines) || !own(o, "LABEL_POLYLINES", bit(TYP_LONG), 1, &labels))
    return 0;
  if (!conn_fits(lines, n)) return refuse(o, "POLYLINES", "names vertices DATA does not hold");
  if (!conn_fits(labels, n)) return refuse(o, "LABEL_POLYLINES", "names vertices DATA does not hold");
  return own(o, "PSYMBOL", bit(TYP_OBJREF), 1, &syms) && objects_are(o, "PSYMBOL", syms, nullptr, false) &&
         own(o, "LABEL_OBJECTS", bit(TYP_OBJREF), 1, &objs) && objects_are(o, "LABEL_OBJECTS", objs, nullptr, false) &&
         own(o, "LABEL_OFFSETS", bit(TYP_FLOAT)) &&
         own_all(o, {"LABEL_NOGAPS", "VERTCOLORS", "PARTCOLORS", "PARTHIDE", "USE_LABEL_COLOR", "USE_LABEL_ORIENTATION"},
                 kNumbers);
}

int check_polygon(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *data = nullptr, *polys = nullptr;
  KWO_MEMINT n = 0;
  if (!graphic_data(o, &data) || !vertices_fit(o, data, &n) || !own(o, "POLYGONS", bit(TYP_LONG), 1, &polys)) return 0;
  if (!conn_fits(polys, n)) return refuse(o, "POLYGONS", "names vertices DATA does not hold");
  return own(o, "NORMALS", bit(TYP_FLOAT), 3, nullptr, false) &&
         own(o, "TXTRCOORD", bit(TYP_FLOAT), 2, nullptr, false) &&
         own_all(o, {"VERTCOLORS", "PARTCOLORS", "PARTHIDE", "BTMCOLOR", "AMBIENT", "DIFFUSE", "SPECULAR", "EMISSION"},
                 kNumbers);
}

int check_surface(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *data = nullptr;
  if (!graphic_data(o, &data) || !long_in(o, "PRECISION", 0, 1)) return 0;
  // Nodes [3, nx, ny] of either precision (a sharer may have converted them).
  if (data && (!shaped(data, kReal, 3, false) || data->value.arr->n_dim < 2 || data->value.arr->n_dim > 3))
    return refuse(o, "DATA", "holds no grid of nodes");
  return own(o, "NORMALS", bit(TYP_FLOAT), 3, nullptr, false) &&
         own(o, "TXTRCOORD", bit(TYP_FLOAT), 2, nullptr, false) &&
         own_all(o, {"VERTCOLORS", "BTMCOLOR", "AMBIENT", "DIFFUSE", "SPECULAR", "EMISSION"}, kNumbers);
}

// The ranges the image's setters keep, tiles wider than two borders.
int check_image(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *data = nullptr;
  if (!graphic_data(o, &data)) return 0;
  if (data && !shaped(data, kNumbers, 1, false)) return refuse(o, "DATA", "holds no image");
  if (!long_in(o, "INTERLEAVE", 0, 2) || !long_in(o, "INTERPOLATE", 0, 1) || !long_in(o, "INTERNAL_DATA_TYPE", 0, 3) ||
      !long_in(o, "TILE_CURRENT_LEVEL", 0, INT32_MAX) || !long_in(o, "TILE_LEVEL_MODE", 0, 1) ||
      !long_in(o, "TILE_BORDER_SIZE", 0, INT32_MAX / 3))
    return 0;
  const KWO_LONG *td = og::lng(hv, "TILE_DIMENSIONS");
  const KWO_LONG border = long_at(o, "TILE_BORDER_SIZE");
  if (td[0] <= 2 * border || td[1] <= 2 * border) return refuse(o, "TILE_DIMENSIONS", "leaves tiles no room inside their borders");
  return own(o, "TILE_COLOR", kNumbers);
}

// LOCATIONS: two or three coordinates for each string of STRINGS.
int check_text(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *loc = nullptr, *str = nullptr;
  if (!object_is(o, "FONT", {"KWOGRFONT"}) || !own(o, "LOCATIONS", kNumbers, 1, &loc, false) ||
      !own(o, "STRINGS", bit(TYP_STRING), 1, &str) || !own(o, "FILL_COLOR", kNumbers))
    return 0;
  if (!loc) return 1;
  const KWO_ARRAY *a = loc->value.arr;
  if (a->n_dim > 2 || (a->dim[0] != 2 && a->dim[0] != 3)) return refuse(o, "LOCATIONS", "does not hold 2 or 3 coordinates a string");
  if (str && (a->n_dim == 1 ? 1 : a->dim[1]) != count_of(str)) return refuse(o, "LOCATIONS", "does not hold a location a string");
  return 1;
}

// LEVEL_DATA: records of the tick levels past the first (or the BYTE
// placeholder of older files, rebuilt), each owning its values and texts.
int check_axis(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *levels = nullptr;
  if (!object_is(o, "TITLE", {"KWOGRTEXT"}) || !own_all(o, {"TICKFRMTDATA", "TICKUNITCODES", "TICKUNITS"}) ||
      !own(o, "ARRAY_TICKFORMAT", bit(TYP_STRING)) || !own(o, "TICKVALUES", bit(TYP_DOUBLE), 1, nullptr, false) ||
      !own(o, "TICKTEXT", bit(TYP_OBJREF)) ||
      !own(o, "LEVEL_DATA", bit(TYP_STRUCT) | bit(TYP_BYTE), 1, &levels))
    return 0;
  if (!levels || levels->type == TYP_BYTE) return 1;
  KWO_STRUCTDEF *def = KWO_StructGetNamedDefByStr("KWOGRAXISLEVELDATA");
  if (levels->value.s.sdef != def) return refuse(o, "LEVEL_DATA", "holds no tick level records");
  const KWO_MEMINT values = KWO_StructTagInfoByName(def, "TICKVALUES", MSG_LONGJMP, nullptr);
  const KWO_MEMINT texts = KWO_StructTagInfoByName(def, "TICKTEXT", MSG_LONGJMP, nullptr);
  const KWO_ARRAY *a = levels->value.arr;
  for (KWO_MEMINT k = 0; k < a->n_elts; k++) {
    const UCHAR *rec = a->data + k * a->elt_len;
    const KWO_HVID v = *reinterpret_cast<const KWO_HVID *>(rec + values), t = *reinterpret_cast<const KWO_HVID *>(rec + texts);
    if (!KWO_SRCheckClaim(cx, v, "LEVEL_DATA") || !KWO_SRCheckClaim(cx, t, "LEVEL_DATA")) return 0;
    const KWO_VARIABLE *tv = value_of(v), *tt = value_of(t);
    if ((tv && !shaped(tv, bit(TYP_DOUBLE), 1, false)) || (tt && tt->type != TYP_OBJREF))
      return refuse(o, "LEVEL_DATA", "holds tick values or texts of the wrong type");
  }
  return 1;
}

// DATA: a vector or grid of values; GEOM: x, y and z for at least every
// value (or for its own grid when there is no DATA); the per-level lists of
// the type the drawing reads them as (C_LINESTYLE codes or [2, n] pairs).
bool contour_values(const Obj &o) {
  KWO_VARIABLE *data = nullptr, *geom = nullptr, *styles = nullptr;
  if (!own(o, "DATA", kNumbers, 1, &data, false) || !own(o, "GEOM", kReal, 3, &geom, false)) return false;
  if (data && data->value.arr->n_dim > 2) return refuse(o, "DATA", "holds no vector or grid of values");
  if (data && geom && geom->value.arr->n_elts / 3 < data->value.arr->n_elts)
    return refuse(o, "GEOM", "holds fewer points than DATA values");
  if (!own(o, "C_LINESTYLE", bit(TYP_LONG), 1, &styles, false)) return false;
  if (styles && (styles->value.arr->n_dim > 2 || (styles->value.arr->n_dim == 2 && styles->value.arr->dim[0] != 2)))
    return refuse(o, "C_LINESTYLE", "holds neither line styles nor pairs of them");
  return own(o, "C_THICK", bit(TYP_FLOAT), 1, nullptr, false) && own(o, "C_FILLPATTERN", bit(TYP_OBJREF)) &&
         own_all(o, {"C_LABEL_NOGAPS", "C_LABEL_SHOW", "C_USE_LABEL_COLOR", "C_USE_LABEL_ORIENTATION"}, bit(TYP_BYTE)) &&
         own_all(o, {"C_COLOR", "C_LABEL_INTERVAL", "C_VALUE", "POLYGONS"}, kNumbers);
}

int check_contour(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *map = nullptr, *defaults = nullptr, *labels = nullptr;
  if (!contour_values(o) || !own(o, "MAPINFO", bit(TYP_STRUCT), 1, &map)) return 0;
  if (map && (!map->value.s.sdef->id || std::strcmp(KWO_StructDefName(map->value.s.sdef), "!MAP") != 0))
    return refuse(o, "MAPINFO", "holds no map projection");
  if (!own(o, "LABEL_DEFAULTS", bit(TYP_OBJREF), 1, &defaults) ||
      !objects_are(o, "LABEL_DEFAULTS", defaults, "KWOGRTEXT", true))
    return 0;
  if (!own(o, "C_LABEL_OBJECTS", bit(TYP_OBJREF), 1, &labels) ||
      !objects_are(o, "C_LABEL_OBJECTS", labels, nullptr, false))
    return 0;
  return object_is(o, "LABEL_FONT", {"KWOGRFONT"}) && own(o, "LABEL_FRMTDATA");
}

int check_volume(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  const KWO_LONG *n = og::lng(hv, "LIMITS");
  const KWO_LONG *b = og::lng(hv, "BOUNDS");
  for (int k = 0; k < 3; k++) {
    if (n[k] < 0) return refuse(o, "LIMITS", "is negative");
    const KWO_LONG top = n[k] > 0 ? n[k] - 1 : 0;
    if (b[k] < 0 || b[k] > b[k + 3] || b[k + 3] > top) return refuse(o, "BOUNDS", "lies outside LIMITS");
  }
  const KWO_MEMINT voxels = static_cast<KWO_MEMINT>(n[0]) * n[1] * n[2];
  auto *slots = og::ref(hv, "DATA");
  for (int i = 0; i < 4; i++) {
    if (!KWO_SRCheckClaim(cx, slots[i], "DATA")) return 0;
    const KWO_VARIABLE *v = value_of(slots[i]);
    if (v && (v->type != TYP_BYTE || count_of(v) != voxels)) return refuse(o, "DATA", "does not hold LIMITS voxels");
  }
  KWO_VARIABLE *edm = nullptr;
  if (!own(o, "EDM_VOLUME", bit(TYP_BYTE), 1, &edm, false)) return 0;
  if (edm && count_of(edm) != voxels) return refuse(o, "EDM_VOLUME", "does not hold LIMITS voxels");
  return 1;
}

int check_anroi(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  if (!long_in(o, "PRECISION", 0, 1) || !long_in(o, "TYPE", 0, 2) || !long_in(o, "BLOCKSIZE", 1, INT32_MAX) ||
      !long_in(o, "NALLOCVERTS", 0, INT32_MAX) || !long_in(o, "NUSEDVERTS", 0, long_at(o, "NALLOCVERTS")))
    return 0;
  KWO_VARIABLE *data = nullptr;
  if (!own(o, "DATA", kReal, 3, &data, false)) return 0;
  const int want = long_at(o, "PRECISION") == 1 ? TYP_DOUBLE : TYP_FLOAT;
  if (data && (data->type != want || data->value.arr->n_elts / 3 < long_at(o, "NALLOCVERTS")))
    return refuse(o, "DATA", "does not hold NALLOCVERTS vertices of PRECISION");
  if (!data && long_at(o, "NUSEDVERTS") > 0) return refuse(o, "NUSEDVERTS", "counts vertices there is no DATA for");
  return 1;
}

int check_grroi(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return object_is({hv, cx}, "SYMBOL", {"KWOGRSYMBOL"}); }

int check_font(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return own({hv, cx}, "UVALUE"); }

int check_palette(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  KWO_VARIABLE *orig = nullptr, *curr = nullptr;
  if (!long_in(o, "NENTRIES", 0, INT32_MAX / 3) || !own(o, "UVALUE") ||
      !own(o, "ORIGLUT", bit(TYP_BYTE), 1, &orig, false) || !own(o, "CURRLUT", bit(TYP_BYTE), 1, &curr, false))
    return 0;
  const KWO_MEMINT need = 3 * static_cast<KWO_MEMINT>(long_at(o, "NENTRIES"));
  if ((orig && count_of(orig) < need) || (curr && count_of(curr) < need))
    return refuse(o, "NENTRIES", "counts more colours than the tables hold");
  // The dithering table is made again when it is needed.
  if (!own(o, "INVTABLE")) return 0;
  KWO_HVID &inv = id_at(o, "INVTABLE");
  if (inv && KWO_HeapVarHashFind(inv)) KWO_HeapVarDelete(inv, nullptr, 0);
  inv = 0;
  return 1;
}

int check_pattern(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  return own(o, "PATTERN", kNumbers) && own(o, "UVALUE");
}

int check_shader(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  return node_list({hv, cx}, "HVIDUNIFORMLIST", KWO_StructDefShaderVariable(), "HVIDNEXT", {"VALUE"});
}

int check_symbol(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  Obj o{hv, cx};
  return own(o, "COLOR", kNumbers) && own(o, "FILL_COLOR", kNumbers) && own(o, "UVALUE") &&
         object_is(o, "DATA", {"KWOGRGRAPHIC", "KWOGRMODEL"});
}

int check_tessellator(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) {
  return node_list({hv, cx}, "HVKWOIST", KWO_StructDefTessellatorNode(), "HVIDNEXT",
                   {"HVIDDATA", "HVIDCONN", "HVIDAUXDATA"});
}

int check_descriptor(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return own({hv, cx}, "ENUMLIST"); }
int check_parameter(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return own({hv, cx}, "TYPES"); }
int check_value(KWO_HEAPVAR *hv, KWO_SR_CHECK *cx) { return own({hv, cx}, "_PVALUE"); }

// Tags that hold addresses of the saving process's records or its handles.
const char *const kSrcDestTags[] = {"DIST", "DEV", "CACHES", nullptr};
const char *const kPdfTags[] = {"HPDFDOC", nullptr};
const char *const kWindowTags[] = {"EXTERNAL_WINDOW", "NEXT", "PARENT", nullptr};
const char *const kPlotTags[] = {"LINEDATA", nullptr};
const char *const kPolylineTags[] = {"LABEL_INFO", nullptr};
const char *const kContourTags[] = {"LEVELINFO", nullptr};

const KWO_SR_CLASS_CHECK g_checks[] = {
    // The classes that inherit none of the others, each with its references' kinds.
    {"KWOITCOMPONENT", nullptr, check_kinds},
    {"KWOGRDATA", nullptr, check_kinds},
    {"KWOGRFILTERCHAIN", nullptr, check_kinds},
    {"KWOANROI", nullptr, check_kinds},
    {"KWOANROIGROUP", nullptr, check_kinds},
    {"KWOGRFONT", nullptr, check_kinds},
    {"KWOGRPALETTE", nullptr, check_kinds},
    {"KWOGRPATTERN", nullptr, check_kinds},
    {"KWOGRSHADER", nullptr, check_kinds},
    {"KWOGRSYMBOL", nullptr, check_kinds},
    {"KWOGRTESSELLATOR", nullptr, check_kinds},
    {"KWOITPROPERTYDESCRIPTOR", nullptr, check_kinds},
    {"KWOITPROPERTYVALUE", nullptr, check_kinds},
    {"KWOITCOMPONENT", nullptr, check_component},
    {"KWOGRCOMPONENT", nullptr, check_grcomponent},
    {"KWOGRCONTAINER", nullptr, check_grcontainer},
    {"KWOGRDATA", nullptr, check_data},
    {"KWOGRMODEL", nullptr, check_model},
    {"KWOGRSCENE", nullptr, check_view},
    {"KWOGRVIEW", nullptr, check_view},
    {"KWOGRSRCDEST", kSrcDestTags, check_srcdest},
    {"KWOGRPDF", kPdfTags, nullptr},
    {"KWOGRWINDOW", kWindowTags, nullptr},
    {"KWOGRGRAPHIC", nullptr, check_graphic},
    {"KWOGRPLOT", kPlotTags, check_plot},
    {"KWOGRPOLYLINE", kPolylineTags, check_polyline},
    {"KWOGRPOLYGON", nullptr, check_polygon},
    {"KWOGRSURFACE", nullptr, check_surface},
    {"KWOGRIMAGE", nullptr, check_image},
    {"KWOGRTEXT", nullptr, check_text},
    {"KWOGRAXIS", nullptr, check_axis},
    {"KWOGRCONTOUR", kContourTags, check_contour},
    {"KWOGRVOLUME", nullptr, check_volume},
    {"KWOANROI", nullptr, check_anroi},
    {"KWOGRROI", nullptr, check_grroi},
    {"KWOGRFONT", nullptr, check_font},
    {"KWOGRPALETTE", nullptr, check_palette},
    {"KWOGRPATTERN", nullptr, check_pattern},
    {"KWOGRSHADER", nullptr, check_shader},
    {"KWOGRSYMBOL", nullptr, check_symbol},
    {"KWOGRTESSELLATOR", nullptr, check_tessellator},
    {"KWOITPROPERTYDESCRIPTOR", nullptr, check_descriptor},
    {"KWOITPARAMETERDESCRIPTOR", nullptr, check_parameter},
    {"KWOITPROPERTYVALUE", nullptr, check_value},
};

}  // namespace

void og_savecheck_init() {
  KWO_SRAddClassChecks(g_checks, static_cast<int>(sizeof g_checks / sizeof g_checks[0]));
}
