// Shared pieces of the two plane clippers (polygon and tetrahedral meshes):
// the plane function, auxiliary data, and the table of crossing points with
// one entry per cut edge.
#ifndef KWO_GEOMETRY_CLIP_INT_H
#define KWO_GEOMETRY_CLIP_INT_H

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_int.h"

namespace kwo_geometry {

// Per-vertex auxiliary data: k values per vertex, BYTE or FLOAT.
struct Aux {
  int k = 0;
  bool byte = false;
  const UCHAR *b = nullptr;
  const float *f = nullptr;
  KWO_VARIABLE *var = nullptr;  // the (converted) data, for its dimensions
};

struct EdgeTable {
  struct Entry {
    KWO_LONG lo, hi, out;
    float x, y, z;
  };
  std::vector<Entry> e;
  std::vector<float> auxf;
  std::vector<UCHAR> auxb;
  std::unordered_map<uint64_t, size_t> where;
  static uint64_t key(KWO_LONG lo, KWO_LONG hi) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(lo)) << 32) | static_cast<uint32_t>(hi);
  }
  Entry *find(KWO_LONG a, KWO_LONG b) {
    auto it = where.find(key(std::min(a, b), std::max(a, b)));
    return it == where.end() ? nullptr : &e[it->second];
  }
};

inline float fplane_single(const float *p, const float *v) { return p[0] * v[0] + p[3] + p[1] * v[1] + p[2] * v[2]; }
inline double fplane_double(const float *p, const float *v) {
  return static_cast<double>(p[0] * v[0]) + static_cast<double>(p[3]) + static_cast<double>(p[1] * v[1]) +
         static_cast<double>(p[2] * v[2]);
}

inline void edge_add(EdgeTable &t, const float *plane, const float *verts, KWO_LONG a, KWO_LONG b, const Aux &aux) {
  const KWO_LONG lo = std::min(a, b), hi = std::max(a, b);
  const uint64_t k = EdgeTable::key(lo, hi);
  if (t.where.count(k)) return;
  const float *A = verts + 3 * static_cast<KWO_MEMINT>(a), *B = verts + 3 * static_cast<KWO_MEMINT>(b);
  const float da = std::fabs(fplane_single(plane, A)), db = std::fabs(fplane_single(plane, B));
  const float s = da / (db + da);
  EdgeTable::Entry en{lo, hi, -3, (1 - s) * A[0] + s * B[0], (1 - s) * A[1] + s * B[1], (1 - s) * A[2] + s * B[2]};
  t.where.emplace(k, t.e.size());
  t.e.push_back(en);
  for (int j = 0; j < aux.k; j++) {
    const KWO_MEMINT ia = static_cast<KWO_MEMINT>(a) * aux.k + j, ib = static_cast<KWO_MEMINT>(b) * aux.k + j;
    if (aux.byte) {
      const float v = s * static_cast<float>(aux.b[ib]) + (1 - s) * static_cast<float>(aux.b[ia]);
      t.auxb.push_back(static_cast<UCHAR>(static_cast<int>(v)));
    } else if (aux.k) {
      t.auxf.push_back(s * aux.f[ib] + (1 - s) * aux.f[ia]);
    }
  }
}

// Auxiliary output of the input's dimensions with last dimension n.
inline UCHAR *make_aux_out(const Aux &aux, KWO_MEMINT n, KWO_VARIABLE **out) {
  const KWO_ARRAY *in = aux.var->value.arr;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  for (int i = 0; i < in->n_dim; i++) dims[i] = in->dim[i];
  dims[in->n_dim - 1] = n;
  return reinterpret_cast<UCHAR *>(KWO_MakeTempArray(aux.byte ? TYP_BYTE : TYP_FLOAT, in->n_dim, dims, KWO_ARR_INI_ZERO, out));
}

// Auxiliary input: an array, BYTE kept or converted to FLOAT, k = count / N
// values per vertex, last dimension N.
inline void read_clip_aux(KWO_VARIABLE *aux_in, KWO_MEMINT N, Aux &aux, TmpGuard &guard) {
  if (!aux_in) return;
  if (!(aux_in->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(aux_in, MSG_LONGJMP);
  KWO_VARIABLE *c = aux_in->type == TYP_BYTE ? aux_in : KWO_VarTypeConvert(aux_in, TYP_FLOAT);
  if (c != aux_in) guard.v = c;
  const KWO_ARRAY *arr = c->value.arr;
  const KWO_MEMINT k = N > 0 ? arr->n_elts / N : 0;
  if (k < 1) KWO_Message(KWO_M_CLIP_BADAUXDATA, MSG_LONGJMP);
  if (arr->dim[arr->n_dim - 1] != N) KWO_Message(KWO_M_CLIP_BADAUXDIM, MSG_LONGJMP);
  aux.k = static_cast<int>(k);
  aux.byte = c->type == TYP_BYTE;
  aux.var = c;
  if (aux.byte) aux.b = arr->data;
  else aux.f = reinterpret_cast<const float *>(arr->data);
}

// Keywords of MESH_CLIP and TETRA_CLIP.
struct ClipKw {
  int free_required;
  KWO_VARIABLE *aux_in, *aux_out, *cut_verts;
};
inline KWO_KWDEF g_clip_kw[] = {
    {"AUXDATA_IN", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(ClipKw, aux_in)},
    {"AUXDATA_OUT", 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(ClipKw, aux_out)},
    {"CUT_VERTS", 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(ClipKw, cut_verts)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// An array argument converted to type (the guard owns a converted copy).
inline KWO_VARIABLE *array_arg(KWO_VARIABLE *v, int type, TmpGuard &g) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
  if (c != v) g.v = c;
  return c;
}

// The common checks of the two clippers after keyword processing: the
// auxiliary keywords together, the plane as four FLOATs.
inline const float *clip_plane(const ClipKw &kw, KWO_VARIABLE *plane, TmpGuard &g) {
  if ((kw.aux_in != nullptr) != (kw.aux_out != nullptr)) KWO_Message(KWO_M_ICAUXINOUT, MSG_LONGJMP);
  KWO_VARIABLE *pl = array_arg(plane, TYP_FLOAT, g);
  if (pl->value.arr->n_elts != 4) KWO_Message(KWO_M_CLIP_BADPLANE, MSG_LONGJMP);
  return reinterpret_cast<const float *>(pl->value.arr->data);
}

// Output indices of the table's entries in (lower, higher) edge order.
inline void table_order_outs(const EdgeTable &t, std::vector<KWO_LONG> &out) {
  std::vector<size_t> order(t.e.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&t](size_t a, size_t b) {
    const auto &x = t.e[a], &y = t.e[b];
    return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
  });
  for (size_t i : order) out.push_back(t.e[i].out);
}

// The CUT_VERTS result of a clip: the output indices of the kept vertices
// that lie on the plane, then of the new edge vertices in edge order; -1
// when there are none.
inline KWO_VARIABLE *clip_cut_vertices(const EdgeTable &t, const std::vector<KWO_LONG> &state,
                                       const std::vector<uint8_t> &on_plane) {
  std::vector<KWO_LONG> cut;
  for (size_t i = 0; i < state.size(); i++)
    if (state[i] >= 0 && on_plane[i]) cut.push_back(state[i]);
  table_order_outs(t, cut);
  if (cut.empty()) return KWO_GettmpLong(-1);
  KWO_VARIABLE *res = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(
      KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(cut.size()), KWO_ARR_INI_NOP, &res));
  std::copy(cut.begin(), cut.end(), d);
  return res;
}

}  // namespace kwo_geometry

#endif
