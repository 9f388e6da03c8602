// KWOgrTessellator: polygons collected one call at a time (concave,
// self-crossing, nested) and cut into triangles by the GLU tessellator under
// the odd winding rule, so nested polygons become holes. Per-vertex
// auxiliary values travel with the vertices and are interpolated at the
// vertices the tessellator makes where edges cross.
//
// Each polygon is a node structure held by an exempt pointer heap variable,
// newest first; its vertex, connectivity and auxiliary arrays are exempt
// pointer heap variables too, so garbage collection never takes them and
// only RESET and CLEANUP free them.
#include <cassert>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kwo/geometry.h"
#include "kwo/og_tess.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "kwo/tess.h"
#include "og_util.h"

namespace {

constexpr KWO_LONG kHasZ = 0x2, kHasAux = 0x4, kDouble = 0x8;
constexpr KWO_MEMINT kMaxElts = 2147483647;  // fewer than 2^31

// ---- fields

KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "ITESSFLAGS"); }
KWO_LONG *verts_of(KWO_HEAPVAR *s) { return og::lng(s, "IVERTS"); }
KWO_HVID *list_of(KWO_HEAPVAR *s) { return og::ref(s, "HVKWOIST"); }
KWO_LONG *auxsize_of(KWO_HEAPVAR *s) { return og::lng(s, "IAUXSIZE"); }
KWO_LONG *auxtype_of(KWO_HEAPVAR *s) { return og::lng(s, "IAUXTYPE"); }

void empty(KWO_HEAPVAR *self) {
  *verts_of(self) = 0;
  *list_of(self) = 0;
  *flags_of(self) = 0;
  *auxsize_of(self) = -1;
  *auxtype_of(self) = 0;
}

// A polygon node read back from its heap variable.
struct Node {
  KWO_HEAPVAR *hv = nullptr;
  KWO_HVID next = 0, data = 0, conn = 0, aux = 0;
  KWO_LONG n = 0, nconn = 0;
};

// The node heap variable of an id: a structure of the node layout, or null.
KWO_HEAPVAR *node_var(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || (hv->flags & KWO_HV_OBJECT) || hv->value.type != TYP_STRUCT) return nullptr;
  return hv->value.value.s.sdef == KWO_StructDefTessellatorNode() ? hv : nullptr;
}

Node read_node(KWO_HEAPVAR *hv) {
  Node n;
  n.hv = hv;
  n.next = *og::ref(hv, "HVIDNEXT");
  n.n = *og::lng(hv, "IVERTS");
  n.data = *og::ref(hv, "HVIDDATA");
  n.nconn = *og::lng(hv, "ICONN");
  n.conn = *og::ref(hv, "HVIDCONN");
  n.aux = *og::ref(hv, "HVIDAUXDATA");
  return n;
}

void delete_var(KWO_HVID id) {
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// Frees every node and its arrays; answers false when the walk met an id
// that names no node. The object is emptied either way.
bool free_nodes(KWO_HEAPVAR *self) {
  KWO_HVID id = *list_of(self);
  bool sound = true;
  empty(self);
  while (id) {
    KWO_HEAPVAR *hv = node_var(id);
    if (!hv) {
      sound = false;
      break;
    }
    Node n = read_node(hv);
    delete_var(n.data);
    delete_var(n.conn);
    delete_var(n.aux);
    delete_var(id);
    id = n.next;
  }
  return sound;
}

// The array of a held heap variable when it has the type and element count
// the node claims, else null.
KWO_ARRAY *held_array(KWO_HVID id, int type, KWO_MEMINT n_elts) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || (hv->flags & KWO_HV_OBJECT) || hv->value.type != type || !(hv->value.flags & VAR_ARRAY)) return nullptr;
  KWO_ARRAY *a = hv->value.value.arr;
  return a->n_elts == n_elts ? a : nullptr;
}

[[noreturn]] void bad_data(const char *why) {
  KWO_Message(KWO_M_GR2_TESS_BADDATA, MSG_LONGJMP, why);
  throw 0;  // not reached: the long jump unwinds
}

// Whether every entry of a connectivity list that will be fed names vertices
// 0 .. n-1 (the walk stops where the feeding stops).
bool conn_in_range(const KWO_LONG *conn, KWO_LONG len, KWO_LONG n) {
  for (KWO_LONG i = 0; i < len;) {
    const KWO_LONG k = conn[i];
    if (k < 0 || i + 1 + k > len) break;
    for (KWO_LONG j = 1; j <= k; ++j)
      if (conn[i + j] < 0 || conn[i + j] >= n) return false;
    i += 1 + k;
  }
  return true;
}

// The nodes in list order, checked against what the object says about them:
// a save file can carry any numbers, and the arrays are read by count.
struct Polygon {
  Node node;
  KWO_ARRAY *verts = nullptr;
  bool dbl = false;
  KWO_ARRAY *conn = nullptr;
  KWO_ARRAY *aux = nullptr;
};

std::vector<Polygon> checked_nodes(KWO_HEAPVAR *self) {
  std::vector<Polygon> out;
  const KWO_LONG total = *verts_of(self), k = *auxsize_of(self);
  const bool with_aux = (*flags_of(self) & kHasAux) != 0;
  KWO_LONG64 sum = 0;
  for (KWO_HVID id = *list_of(self); id;) {
    KWO_HEAPVAR *hv = node_var(id);
    if (!hv) bad_data(" (missing polygon node)");
    Polygon p;
    p.node = read_node(hv);
    const KWO_LONG n = p.node.n;
    sum += n;
    if (n <= 0 || sum > total || out.size() >= static_cast<size_t>(total)) bad_data(" (polygon node list)");
    p.verts = held_array(p.node.data, TYP_FLOAT, 3 * static_cast<KWO_MEMINT>(n));
    if (!p.verts) {
      p.verts = held_array(p.node.data, TYP_DOUBLE, 3 * static_cast<KWO_MEMINT>(n));
      p.dbl = true;
    }
    if (!p.verts) bad_data(" (polygon vertices)");
    if (p.node.conn) {
      p.conn = held_array(p.node.conn, TYP_LONG, p.node.nconn);
      if (!p.conn || !conn_in_range(reinterpret_cast<KWO_LONG *>(p.conn->data), p.node.nconn, n))
        bad_data(" (polygon connectivity)");
    }
    if (with_aux) {
      p.aux = k > 0 ? held_array(p.node.aux, TYP_DOUBLE, static_cast<KWO_MEMINT>(k) * n) : nullptr;
      if (!p.aux) bad_data(" (auxiliary data)");
    }
    out.push_back(p);
    id = p.node.next;
  }
  if (sum != total) bad_data(" (polygon node list)");
  return out;
}

// A restored object's node variables are exempt again, as when they were made.
void settle(KWO_HEAPVAR *self) {
  if (!(self->flags & KWO_HV_RESTORED)) return;
  std::unordered_set<KWO_HVID> seen;
  for (KWO_HVID id = *list_of(self); id;) {
    KWO_HEAPVAR *hv = node_var(id);
    if (!hv || !seen.insert(id).second) break;
    Node n = read_node(hv);
    hv->flags |= KWO_HV_EXEMPT;
    for (KWO_HVID v : {n.data, n.conn, n.aux})
      if (KWO_HEAPVAR *h = v ? KWO_HeapVarHashFind(v) : nullptr) h->flags |= KWO_HV_EXEMPT;
    id = n.next;
  }
  self->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
}

KWO_HEAPVAR *self_of(KWO_VARIABLE *v) {
  // The tessellator's state, and GLU's, belong to the interpreter thread.
  assert(KWO_ThreadIsMain());
  KWO_HEAPVAR *self = KWO_ogSelf(v);
  settle(self);
  return self;
}

// ---- helpers of ADDPOLYGON

// The heap variables one call made: deleted unless the call completes.
struct Made {
  std::vector<KWO_HVID> ids;
  bool kept = false;
  ~Made() {
    if (!kept)
      for (KWO_HVID id : ids) delete_var(id);
  }
  // Moves a temporary into a new exempt pointer heap variable.
  KWO_HVID hold(KWO_VARIABLE *tmp) {
    KWO_HEAPVAR *hv = nullptr;
    try {
      hv = KWO_HeapVarNew(TYP_POINTER, tmp, KWO_HVNEW_MOVE | KWO_HVNEW_EXEMPT, MSG_LONGJMP);
    } catch (...) {
      KWO_Deltmp(tmp);
      throw;
    }
    KWO_Deltmp(tmp);
    ids.push_back(hv->id);
    return hv->id;
  }
};

// A value converted to a type for the scope (the argument itself when it
// already has the type).
struct Converted {
  KWO_VARIABLE *in, *v;
  Converted(KWO_VARIABLE *x, int type) : in(x), v(x->type == type ? x : KWO_VarTypeConvert(x, type)) {}
  Converted(const Converted &) = delete;
  Converted &operator=(const Converted &) = delete;
  ~Converted() {
    if (v && v != in) KWO_Deltmp(v);
  }
  template <class T> const T *data() const { return reinterpret_cast<const T *>(v->value.arr->data); }
};

// An array argument of fewer than 2^31 elements (-182, -203).
void need_array(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, KWO_VarName(v));
  if (v->value.arr->n_elts > kMaxElts) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, KWO_VarName(v));
}

template <class T> bool all_finite(const T *p, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// Fills the [3, n] vertex array of the given type from the positional
// arguments (z = 0 when not given) and refuses NaN and infinities.
template <class T>
void fill_vertices(T *out, KWO_VARIABLE *const *coords, int ncoords, KWO_LONG n, int stride, int type) {
  if (ncoords == 1) {
    Converted c(coords[0], type);
    const T *src = c.template data<T>();
    for (KWO_LONG i = 0; i < n; ++i) {
      out[3 * i] = src[stride * i];
      out[3 * i + 1] = src[stride * i + 1];
      out[3 * i + 2] = stride == 3 ? src[stride * i + 2] : T(0);
    }
  } else {
    std::memset(out, 0, sizeof(T) * 3 * static_cast<size_t>(n));
    for (int c = 0; c < ncoords; ++c) {
      Converted cv(coords[c], type);
      const T *src = cv.template data<T>();
      for (KWO_LONG i = 0; i < n; ++i) out[3 * i + c] = src[i];
    }
  }
  if (!all_finite(out, 3 * static_cast<KWO_MEMINT>(n)))
    KWO_Message(KWO_M_GR2_TESS_BADDATA, MSG_LONGJMP, " (NaN or Inf)");
}

struct AddKw {
  int free_required;
  KWO_VARIABLE *aux;
  KWO_LONG interior;
  KWO_VARIABLE *polygon;
};
#define AK(f) reinterpret_cast<char *>(offsetof(AddKw, f))
KWO_KWDEF g_add_kw[] = {
    {"AUXDATA", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, AK(aux)},
    {"INTERIOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, AK(interior)},
    {"POLYGON", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, AK(polygon)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef AK

void tess_addpolygon(int argc, KWO_VARIABLE *argv[], char *argk) {
  AddKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_add_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = self_of(plain[0]);

  if (kw.interior) KWO_Message(KWO_M_GR2_TESS_INT_IGN, MSG_INFO);

  // A refused call leaves the object as it was: the flags and the auxiliary
  // size are settled here and stored only when the polygon is added.
  KWO_LONG flags = *flags_of(self);
  if (*verts_of(self) == 0 && kw.aux) flags |= kHasAux;
  if ((kw.aux != nullptr) != ((flags & kHasAux) != 0)) KWO_Message(KWO_M_GR2_TESS_AUX_REQ, MSG_LONGJMP);

  KWO_VARIABLE *const *coords = plain + 1;
  const int nc = np - 1;
  KWO_LONG n = 0;
  int stride = 0;
  if (nc == 1) {
    KWO_VARIABLE *p = coords[0];
    need_array(p);
    if (p->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(p));
    stride = static_cast<int>(p->value.arr->dim[0]);
    if (stride != 2 && stride != 3) KWO_Message(KWO_M_PLOTS_BADDIM, MSG_LONGJMP);
    n = static_cast<KWO_LONG>(p->value.arr->n_elts / stride);
    if (stride == 3) flags |= kHasZ;
  } else {
    for (int c = 0; c < nc; ++c) need_array(coords[c]);
    for (int c = 0; c < nc; ++c)
      if (coords[c]->value.arr->n_dim != 1) {
        if (nc == 2) KWO_Message(KWO_M_GR2_IMAGEARRDIM, MSG_LONGJMP, "1");
        KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 1, KWO_VarName(coords[c]));
      }
    n = static_cast<KWO_LONG>(coords[0]->value.arr->n_elts);
    for (int c = 1; c < nc; ++c)
      if (coords[c]->value.arr->n_elts != n)
        KWO_Message(nc == 2 ? KWO_M_POLYFILL_BADXY : KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    if (nc == 3) flags |= kHasZ;
  }
  bool dbl = false;
  for (int c = 0; c < nc; ++c) dbl = dbl || coords[c]->type == TYP_DOUBLE;
  if (dbl) flags |= kDouble;
  // IVERTS is a LONG: the total must stay countable.
  if (static_cast<KWO_LONG64>(*verts_of(self)) + n > kMaxElts)
    KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, "IVERTS");

  Made made;
  KWO_VARIABLE *tmp = nullptr;
  const KWO_MEMINT dims[2] = {3, n};
  char *data = KWO_MakeTempArray(dbl ? TYP_DOUBLE : TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &tmp);
  {
    og::Tmp guard(tmp);
    if (dbl) fill_vertices(reinterpret_cast<double *>(data), coords, nc, n, stride, TYP_DOUBLE);
    else fill_vertices(reinterpret_cast<float *>(data), coords, nc, n, stride, TYP_FLOAT);
    guard.release();
  }
  const KWO_HVID hdata = made.hold(tmp);

  KWO_HVID hconn = 0;
  KWO_LONG nconn = 0, npolys = 1;
  if (kw.polygon) {
    need_array(kw.polygon);
    Converted c(kw.polygon, TYP_LONG);
    KWO_VARIABLE *list = nullptr;
    KWO_MEMINT len = c.v->value.arr->n_elts;
    auto *dst = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, len, KWO_ARR_INI_NOP, &list));
    std::memcpy(dst, c.data<KWO_LONG>(), sizeof(KWO_LONG) * static_cast<size_t>(len));
    hconn = made.hold(list);
    // Repairs the list in place: bad entries are reported and stepped over.
    KWO_ARRAY *a = KWO_HeapVarHashFind(hconn)->value.value.arr;
    KWO_MEMINT polys = 0;
    KWO_GrPolyMakeConnArrValid(reinterpret_cast<KWO_LONG *>(a->data), len, n, &polys, 0);
    nconn = static_cast<KWO_LONG>(len);
    npolys = static_cast<KWO_LONG>(polys);
  }

  KWO_LONG auxsize = *auxsize_of(self), auxtype = *auxtype_of(self);
  KWO_HVID haux = 0;
  if (kw.aux) {
    KWO_VARIABLE *a = kw.aux;
    need_array(a);
    if (a->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(a));
    if (auxsize == -1) auxsize = static_cast<KWO_LONG>(a->value.arr->dim[0]);
    if (a->value.arr->dim[0] != auxsize || a->value.arr->dim[1] != n)
      KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, static_cast<int>(auxsize), static_cast<int>(n),
                  KWO_VarName(a));
    auxtype = a->type;
    Converted c(a, TYP_DOUBLE);
    KWO_VARIABLE *copy = nullptr;
    const KWO_MEMINT adims[2] = {auxsize, n};
    auto *dst = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, adims, KWO_ARR_INI_NOP, &copy));
    std::memcpy(dst, c.data<double>(), sizeof(double) * static_cast<size_t>(auxsize) * static_cast<size_t>(n));
    haux = made.hold(copy);
  }

  KWO_VARIABLE *nodev = nullptr;
  KWO_MEMINT one = 1;
  KWO_MakeTempStruct(KWO_StructDefTessellatorNode(), 1, &one, &nodev, 1);
  const KWO_HVID hnode = made.hold(nodev);
  KWO_HEAPVAR *node = KWO_HeapVarHashFind(hnode);
  *og::ref(node, "HVIDNEXT") = *list_of(self);
  *og::lng(node, "IVERTS") = n;
  *og::ref(node, "HVIDDATA") = hdata;
  *og::lng(node, "ICONN") = nconn;
  *og::lng(node, "IPOLYS") = npolys;
  *og::ref(node, "HVIDCONN") = hconn;
  *og::ref(node, "HVIDAUXDATA") = haux;

  made.kept = true;
  *list_of(self) = hnode;
  *verts_of(self) += n;
  *flags_of(self) = flags;
  *auxsize_of(self) = auxsize;
  *auxtype_of(self) = auxtype;
}

// ---- TESSELLATE

// What one run of the GLU tessellator gives back, freed at the end of the
// scope. Overflow inside GLU's own arithmetic (coordinates it clamps) is not
// the caller's: the floating-point flags are put back as they were.
struct TessRun {
  std::fenv_t env;
  bool held = true;
  TessRun() { std::feholdexcept(&env); }
  void release_env() {
    if (held) std::fesetenv(&env);
    held = false;
  }
  TessRun(const TessRun &) = delete;
  TessRun &operator=(const TessRun &) = delete;
  void *tess = nullptr;
  KWO_LONG *list = nullptr;
  KWO_LONG len = 0;
  double *made = nullptr;
  KWO_LONG nmade = 0;
  ~TessRun() {
    release_env();
    if (tess) KWO_MesaTessCleanup(tess);
    if (list) KWO_MemFree(list);
    if (made) KWO_MemFree(made);
  }
  // Ends the polygon; answers false with the error in es.
  bool end(KWO_LONG nverts, const double *aux, KWO_LONG k, KWO_MSG_ERRSTATE *es) {
    list = KWO_MesaTessEnd(tess, nverts, &len, &made, &nmade, aux, k, MSG_SUPPRESS, es);
    KWO_MesaTessCleanup(tess);
    tess = nullptr;
    release_env();
    return list != nullptr;
  }
};

// A failed end of tessellation: its recorded error, or the tessellator's
// message when it recorded none (its own callbacks already reported why).
void raise_end(int action, KWO_MSG_ERRSTATE *es) {
  if (es->global_code != 0) KWO_MessageThrowErrstate(action, es);
  else if ((action & KWO_MSG_ACTION_MASK) != MSG_SUPPRESS)
    KWO_Message(KWO_M_GR2_TESS_ERROR, action, "no triangles could be made");
}

struct TessKw {
  int free_required;
  KWO_VARIABLE *aux;
  KWO_LONG quiet;
};
#define TK(f) reinterpret_cast<char *>(offsetof(TessKw, f))
KWO_KWDEF g_tess_kw[] = {
    {"AUXDATA", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, TK(aux)},
    {"QUIET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, TK(quiet)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef TK

void need_output(KWO_VARIABLE *v) {
  if (v->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
}

KWO_VARIABLE *tess_tessellate(int argc, KWO_VARIABLE *argv[], char *argk) {
  TessKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tess_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = self_of(plain[0]);
  need_output(plain[1]);
  need_output(plain[2]);

  if (!*list_of(self)) KWO_Message(KWO_M_GR2_TESS_NOPOLYS, MSG_LONGJMP, "");
  const std::vector<Polygon> polys = checked_nodes(self);
  const KWO_LONG total = *verts_of(self), flags = *flags_of(self);
  const KWO_LONG k = (flags & kHasAux) ? *auxsize_of(self) : 0;

  TessRun run;
  run.tess = KWO_MesaTessInit(kw.quiet ? 1 : 0);
  if (!run.tess) KWO_Message(KWO_M_GR2_TESS_NOGLU, MSG_LONGJMP);
  KWO_MesaTessBegin(run.tess);

  std::vector<double> aux;
  if (k > 0) {
    aux.resize(static_cast<size_t>(k) * static_cast<size_t>(total));
    size_t at = 0;
    for (const Polygon &p : polys) {
      const size_t cnt = static_cast<size_t>(k) * static_cast<size_t>(p.node.n);
      std::memcpy(aux.data() + at, p.aux->data, cnt * sizeof(double));
      at += cnt;
    }
  }

  KWO_LONG base = 0;
  for (const Polygon &p : polys) {
    const KWO_LONG *conn = p.conn ? reinterpret_cast<const KWO_LONG *>(p.conn->data) : nullptr;
    const KWO_LONG count = p.conn ? p.node.nconn : p.node.n;
    if (p.dbl) KWO_MesaTessContour_d(run.tess, reinterpret_cast<const double *>(p.verts->data), conn, count, base);
    else KWO_MesaTessContour(run.tess, reinterpret_cast<const float *>(p.verts->data), conn, count, base);
    base += p.node.n;
  }

  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  if (!run.end(total, k > 0 ? aux.data() : nullptr, k, &es)) {
    // QUIET silences the tessellator's own errors: the call just fails.
    if (kw.quiet && es.code == KWO_M_GR2_TESS_ERROR) return KWO_GettmpLong(0);
    raise_end(MSG_LONGJMP, &es);
  }
  if (run.len <= 2) return KWO_GettmpLong(0);

  // All outputs are made before any is stored, so a failure leaves them alone.
  const KWO_LONG m = total + run.nmade;
  const KWO_LONG rec = 3 + k;
  KWO_VARIABLE *conn_out = nullptr;
  auto *c = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, run.len, KWO_ARR_INI_NOP, &conn_out));
  og::Tmp conn_guard(conn_out);
  std::memcpy(c, run.list, sizeof(KWO_LONG) * static_cast<size_t>(run.len));

  const int dim0 = (flags & kHasZ) ? 3 : 2;
  const bool dbl = (flags & kDouble) != 0;
  KWO_VARIABLE *vert_out = nullptr;
  const KWO_MEMINT vdims[2] = {dim0, m};
  char *vd = KWO_MakeTempArray(dbl ? TYP_DOUBLE : TYP_FLOAT, 2, vdims, KWO_ARR_INI_NOP, &vert_out);
  og::Tmp vert_guard(vert_out);
  auto put = [&](KWO_MEMINT i, int axis, double x) {
    if (dbl) reinterpret_cast<double *>(vd)[dim0 * i + axis] = x;
    else reinterpret_cast<float *>(vd)[dim0 * i + axis] = static_cast<float>(x);
  };
  KWO_MEMINT at = 0;
  for (const Polygon &p : polys)
    for (KWO_LONG i = 0; i < p.node.n; ++i, ++at)
      for (int axis = 0; axis < dim0; ++axis)
        put(at, axis, p.dbl ? reinterpret_cast<const double *>(p.verts->data)[3 * i + axis]
                            : reinterpret_cast<const float *>(p.verts->data)[3 * i + axis]);
  for (KWO_LONG j = 0; j < run.nmade; ++j, ++at)
    for (int axis = 0; axis < dim0; ++axis) put(at, axis, run.made[rec * j + axis]);

  KWO_VARIABLE *aux_out = nullptr;
  if (kw.aux && k > 0) {
    KWO_VARIABLE *a = nullptr;
    const KWO_MEMINT adims[2] = {k, m};
    auto *ad = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, adims, KWO_ARR_INI_NOP, &a));
    og::Tmp a_guard(a);
    std::memcpy(ad, aux.data(), aux.size() * sizeof(double));
    for (KWO_LONG j = 0; j < run.nmade; ++j)
      std::memcpy(ad + aux.size() + static_cast<size_t>(k * j), run.made + rec * j + 3,
                  static_cast<size_t>(k) * sizeof(double));
    const int type = static_cast<int>(*auxtype_of(self));
    if (type != TYP_DOUBLE && type > TYP_UNDEFINED && type < KWO_NUM_TYPES) {
      aux_out = KWO_VarTypeConvert(a, type);
      if (aux_out == a) a_guard.release();
    } else {
      aux_out = a_guard.release();
    }
  }
  og::Tmp aux_guard(aux_out);

  KWO_VarCopy(vert_guard.release(), plain[1]);
  KWO_VarCopy(conn_guard.release(), plain[2]);
  if (aux_out) KWO_VarCopy(aux_guard.release(), kw.aux);
  return KWO_GettmpLong(1);
}

// ---- the other methods

KWO_VARIABLE *tess_init(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  *og::i16(self, "KWOGRTESSELLATORVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  empty(self);
  return KWO_GettmpLong(1);
}

void tess_reset(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = self_of(argv[0]);
  // A broken list still leaves the object empty and usable.
  if (!free_nodes(self)) bad_data(" (missing polygon node)");
}

void tess_cleanup(int, KWO_VARIABLE *argv[], char *) { free_nodes(self_of(argv[0])); }

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(tess_init), "KWOGRTESSELLATOR::INIT", 1, 1, 0, nullptr},
    {OG_FN(tess_tessellate), "KWOGRTESSELLATOR::TESSELLATE", 3, 3, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(tess_addpolygon), "KWOGRTESSELLATOR::ADDPOLYGON", 2, 4, OG_KW, nullptr},
    {OG_FN(tess_reset), "KWOGRTESSELLATOR::RESET", 1, 1, 0, nullptr},
    {OG_FN(tess_cleanup), "KWOGRTESSELLATOR::CLEANUP", 1, 1, 0, nullptr},
};

}  // namespace

extern "C" KWO_LONG *KWO_igTessTriangulatePolygon(const float *verts, KWO_LONG *count, const KWO_LONG *conn,
                                                  KWO_LONG conn_len, KWO_LONG *list_length, float **new_verts,
                                                  int action, KWO_MSG_ERRSTATE *errstate) {
  if (!verts || !count || !list_length || !new_verts) return nullptr;
  *new_verts = nullptr;
  *list_length = 0;
  const KWO_LONG n = *count;
  if (n <= 0) return nullptr;
  // The tessellator reads vertices by index: a list naming others is refused.
  if (conn && !conn_in_range(conn, conn_len, n)) {
    KWO_MessageSyscode2(KWO_M_GR2_BADCONNECT, 0, 0, action, errstate, "invalid vertex reference");
    return nullptr;
  }
  TessRun run;
  run.tess = KWO_MesaTessInit(0);
  if (!run.tess) {
    KWO_Message(KWO_M_GR2_TESS_NOGLU, MSG_RET);
    return nullptr;
  }
  KWO_MesaTessBegin(run.tess);
  KWO_MesaTessContour(run.tess, verts, conn, conn ? conn_len : n, 0);
  KWO_MSG_ERRSTATE local;
  std::memset(&local, 0, sizeof local);
  KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
  if (!run.end(n, nullptr, 0, es)) {
    raise_end(action, es);
    return nullptr;
  }
  // No triangle: nothing is handed out, not even the made vertices.
  if (run.len <= 3) return nullptr;
  if (run.nmade > 0) {
    const size_t total = static_cast<size_t>(n + run.nmade) * 3;
    auto *buf = static_cast<float *>(
        KWO_MemAllocErrstate(total * sizeof(float), "Vertex Buffer with new verts", MSG_SUPPRESS, es));
    if (!buf) {
      KWO_MessageThrowErrstate(action, es);
      return nullptr;
    }
    std::memcpy(buf, verts, sizeof(float) * 3 * static_cast<size_t>(n));
    for (KWO_LONG j = 0; j < run.nmade; ++j)
      for (int a = 0; a < 3; ++a) buf[3 * (n + j) + a] = static_cast<float>(run.made[3 * j + a]);
    *count = n + run.nmade;
    *new_verts = buf;
  }
  *list_length = run.len;
  KWO_LONG *list = run.list;
  run.list = nullptr;
  return list;
}

// Start-up of the class: its methods.
void og_tess_init() {
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
