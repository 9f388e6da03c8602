// Plane clipping of polygon meshes: KWO_MeshClipPlane keeps the part of a
// mesh on one side of a plane, cutting the triangles that straddle it, with
// per-vertex auxiliary data interpolated at the cut points; MESH_CLIP wraps
// it for the language. One crossing vertex is made per cut edge, found
// through a hash on the edge's (lower, higher) vertex pair; the table is read
// in (lower, higher) order where its order shows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/clip_int.h"
#include "geometry/conn.h"
#include "geometry/geometry_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

// Output triangles of each case, as vertex slots: 0-2 the triangle's
// vertices, 3-5 the crossings on its edges (0,1), (1,2), (2,0).
const int kCaseTris[8][2][3] = {{{0, 0, 0}, {0, 0, 0}}, {{0, 3, 5}, {0, 0, 0}}, {{3, 1, 4}, {0, 0, 0}},
                                {{0, 1, 4}, {0, 4, 5}}, {{5, 4, 2}, {0, 0, 0}}, {{0, 3, 4}, {0, 4, 2}},
                                {{3, 1, 2}, {3, 2, 5}}, {{0, 1, 2}, {0, 0, 0}}};
// The index is a bit mask in which bit j is set when vertex j is kept. Case 3, with vertices 0 and
// 1 kept, leaves the quadrilateral 0, 1, 4, 5, which the table above splits into (0,1,4) and
// (0,4,5), hence a count of 2.
const int kCaseCount[8] = {0, 1, 1, 2, 1, 2, 2, 1};
// Lies outside the masks 0 to 7, so a triangle with bad indices stays in the list but is told
// apart from a clipped-away one.
constexpr uint8_t kBad = 0xFF;

// A block from KWO_MemAlloc, freed unless handed over.
struct MemBlock {
  void *p = nullptr;
  ~MemBlock() {
    if (p) KWO_MemFree(p);
  }
};

}  // namespace

extern "C" int KWO_MeshClipPlane(const float *plane, short side, const float *verts, KWO_LONG n_verts,
                                 const KWO_LONG *conn, KWO_LONG n_conn, float **out_verts, KWO_LONG *out_n_verts,
                                 KWO_LONG **out_conn, KWO_LONG *out_n_conn, KWO_VARIABLE *aux_in,
                                 KWO_VARIABLE *aux_out, KWO_VARIABLE *cut_verts) {
  const KWO_MEMINT N = n_verts > 0 ? n_verts : 0;
  Aux aux;
  TmpGuard aux_guard;
  read_clip_aux(aux_in, N, aux, aux_guard);
  const KWO_MEMINT T = conn_count(conn, n_conn);
  // Negative counts were turned into zero above, so they end here as well.
  if (N == 0 || T == 0) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);

  // Vertex states: -1 removed side, -2 kept, -3 kept and used; then output index.
  std::vector<KWO_LONG> state(static_cast<size_t>(N));
  std::vector<uint8_t> on_plane(static_cast<size_t>(N));
  for (KWO_MEMINT i = 0; i < N; i++) {
    const double f = fplane_double(plane, verts + 3 * i);
    // A vertex exactly on the plane is kept when side is 1 and removed for any other value. A NaN
    // distance fails both comparisons, so such a vertex is removed either way.
    const bool kept = side == 1 ? f <= 0 : f > 0;
    state[static_cast<size_t>(i)] = kept ? -2 : -1;
    on_plane[static_cast<size_t>(i)] = f == 0;
  }

  // First pass: cases, used vertices, crossing points.
  struct Tri {
    KWO_LONG v[3];
    uint8_t c;
  };
  std::vector<Tri> tris;
  tris.reserve(static_cast<size_t>(T));
  EdgeTable table;
  KWO_MEMINT n_out_tris = 0;
  conn_walk(conn, n_conn, [&](KWO_LONG a, KWO_LONG b, KWO_LONG c) {
    Tri t{{a, b, c}, 0};
    // The message returns here, so the walk goes on with the next triangle. The indices must be
    // tested before state and on_plane are read with them.
    if (a < 0 || a >= N || b < 0 || b >= N || c < 0 || c >= N) {
      KWO_Message(KWO_M_CLIP_BADCONN, MSG_RET);
      t.c = kBad;
      tris.push_back(t);
      return true;
    }
    int cs = 0, onp = 0;
    for (int j = 0; j < 3; j++) {
      if (state[static_cast<size_t>(t.v[j])] != -1) cs |= 1 << j;
      if (on_plane[static_cast<size_t>(t.v[j])]) onp |= 1 << j;
    }
    // If the kept vertices all lie on the plane, the triangle only touches the kept side or lies
    // flat in the plane, so it yields nothing. With vertices 0 and 1 on the plane and 2 removed,
    // cs and onp are both 3 and the case becomes 0.
    if ((cs & onp) == cs) cs = 0;
    t.c = static_cast<uint8_t>(cs);
    if (cs) {
      // Only triangles that yield output mark their vertices as used, so a kept vertex that
      // belongs to none of them gets no place in the output.
      for (KWO_LONG v : t.v)
        if (state[static_cast<size_t>(v)] == -2) state[static_cast<size_t>(v)] = -3;
      if (cs != 7) {
        for (int j = 0; j < 3; j++) {
          const int k = (j + 1) % 3;
          // An edge is cut when its two ends have different bits. For cs = 1 those are edges (0,1)
          // and (2,0), the crossings in slots 3 and 5 that row 1 of the case table uses.
          if (((cs >> j) & 1) != ((cs >> k) & 1)) edge_add(table, plane, verts, t.v[j], t.v[k], aux);
        }
      }
      n_out_tris += kCaseCount[cs];
    }
    tris.push_back(t);
    return true;
  });

  MemBlock vblock, cblock;
  KWO_VARIABLE *aux_res = nullptr;
  TmpGuard aux_res_guard;
  KWO_VARIABLE *cut_res = nullptr;
  TmpGuard cut_guard;
  // With no triangle left the caller still gets usable arrays: one vertex at the origin, a
  // connectivity list holding just -1, and a return value of 0.
  if (n_out_tris == 0) {
    vblock.p = KWO_MemAlloc(3 * sizeof(float), "Clipped region vertex array", MSG_LONGJMP);
    std::memset(vblock.p, 0, 3 * sizeof(float));
    cblock.p = KWO_MemAlloc(sizeof(KWO_LONG), "Clipped region connectivity list", MSG_LONGJMP);
    *static_cast<KWO_LONG *>(cblock.p) = -1;
    if (aux_out && aux.var) {
      make_aux_out(aux, 1, &aux_res);
      aux_res_guard.v = aux_res;
    }
    if (cut_verts) cut_guard.v = cut_res = KWO_GettmpLong(-1);
    *out_n_verts = 1;
    *out_n_conn = 1;
  } else {
    KWO_MEMINT used = 0;
    for (KWO_LONG s : state) used += s == -3;
    const KWO_MEMINT nv_out = used + static_cast<KWO_MEMINT>(table.e.size());
    // Both sizes are returned as KWO_LONG, so they must stay below 2^31. A triangle takes four
    // list entries, its count and three indices, so 2^29 output triangles are already too many.
    if (nv_out >= (static_cast<KWO_MEMINT>(1) << 31) || 4 * n_out_tris >= (static_cast<KWO_MEMINT>(1) << 31))
      KWO_Message(KWO_M_POLYFILLV_OVERFLOW, MSG_LONGJMP);
    vblock.p = KWO_MemAlloc(static_cast<KWO_UMEMINT>(3 * nv_out) * sizeof(float), "Clipped region vertex array",
                            MSG_LONGJMP);
    cblock.p = KWO_MemAlloc(static_cast<KWO_UMEMINT>(4 * n_out_tris) * sizeof(KWO_LONG),
                            "Clipped region connectivity list", MSG_LONGJMP);
    UCHAR *ao = nullptr;
    if (aux_out && aux.var) {
      ao = make_aux_out(aux, nv_out, &aux_res);
      aux_res_guard.v = aux_res;
    }
    auto *vo = static_cast<float *>(vblock.p);
    auto *co = static_cast<KWO_LONG *>(cblock.p);
    KWO_LONG next = 0;
    // Appends one vertex, with its auxiliary values at the same position, and returns its index.
    // The order of the calls is therefore the numbering of the output.
    auto emit_point = [&](float x, float y, float z, const void *auxv) {
      vo[3 * next] = x;
      vo[3 * next + 1] = y;
      vo[3 * next + 2] = z;
      if (ao) {
        const size_t bytes = static_cast<size_t>(aux.k) * (aux.byte ? 1 : sizeof(float));
        std::memcpy(ao + static_cast<size_t>(next) * bytes, auxv, bytes);
      }
      return next++;
    };
    // Second pass: output vertices in order of first appearance, then the case's triangles.
    for (const Tri &t : tris) {
      if (t.c == kBad) continue;
      for (KWO_LONG v : t.v) {
        // Held by reference: storing the new index replaces the -3, so later triangles that share
        // the vertex reuse it instead of emitting it again.
        KWO_LONG &s = state[static_cast<size_t>(v)];
        if (s != -3) continue;
        const float *p = verts + 3 * static_cast<KWO_MEMINT>(v);
        const void *av = nullptr;
        if (aux.k) av = aux.byte ? static_cast<const void *>(aux.b + static_cast<KWO_MEMINT>(v) * aux.k)
                                 : static_cast<const void *>(aux.f + static_cast<KWO_MEMINT>(v) * aux.k);
        s = emit_point(p[0], p[1], p[2], av);
      }
      // Comes after the vertex loop, so a triangle that yields nothing can still be the place
      // where a vertex used by another triangle gets its number. Moving the test up would change
      // the output order.
      if (t.c == 0) continue;
      // A removed vertex leaves -1 in its slot. That never reaches the output, because each row of
      // the case table names only vertices whose bit is set.
      KWO_LONG slot[6] = {state[static_cast<size_t>(t.v[0])], state[static_cast<size_t>(t.v[1])],
                          state[static_cast<size_t>(t.v[2])], -1, -1, -1};
      if (t.c != 7) {
        for (int j = 0; j < 3; j++) {
          const int k = (j + 1) % 3;
          if (((t.c >> j) & 1) == ((t.c >> k) & 1)) continue;
          EdgeTable::Entry *en = table.find(t.v[j], t.v[k]);
          if (!en) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Clipped vertex not found.");
          // An out of -3 means the crossing has no output index yet. The first triangle to reach
          // it emits it, and a neighbour across the same edge picks up the stored index.
          if (en->out == -3) {
            // The auxiliary values of the crossings lie in the same order as the table's entries,
            // aux.k per entry, so the entry's position finds them.
            const size_t idx = static_cast<size_t>(en - table.e.data());
            const void *av = nullptr;
            if (aux.k) av = aux.byte ? static_cast<const void *>(&table.auxb[idx * static_cast<size_t>(aux.k)])
                                     : static_cast<const void *>(&table.auxf[idx * static_cast<size_t>(aux.k)]);
            en->out = emit_point(en->x, en->y, en->z, av);
          }
          slot[3 + j] = en->out;
        }
      }
      for (int q = 0; q < kCaseCount[t.c]; q++) {
        *co++ = 3;
        for (int j = 0; j < 3; j++) *co++ = slot[kCaseTris[t.c][q][j]];
      }
    }
    if (cut_verts) {
      // Runs after the second pass, when the used vertices in state and the crossings in the table
      // carry their output indices.
      cut_res = clip_cut_vertices(table, state, on_plane);
      cut_guard.v = cut_res;
    }
    *out_n_verts = static_cast<KWO_LONG>(nv_out);
    *out_n_conn = static_cast<KWO_LONG>(4 * n_out_tris);
  }
  if (aux_res) {
    // The guard lets go first, so that it does not release the temporary once KWO_VarCopy has been
    // given it.
    aux_res_guard.v = nullptr;
    KWO_VarCopy(aux_res, aux_out);
  }
  if (cut_res) {
    cut_guard.v = nullptr;
    KWO_VarCopy(cut_res, cut_verts);
  }
  *out_verts = static_cast<float *>(vblock.p);
  *out_conn = static_cast<KWO_LONG *>(cblock.p);
  // Ownership passes to the caller. If the pointers stayed set, the destructors would free the
  // blocks just returned.
  vblock.p = cblock.p = nullptr;
  return static_cast<int>(n_out_tris);
}

namespace {



// The release callback for both result arrays of KWO_mesh_clip; it frees a block that
// KWO_MeshClipPlane allocated.
void release_block(UCHAR *data, int *ok, int, KWO_MSG_ERRSTATE *) {
  KWO_MemFreeErrstate(data, "mesh_clip_cb");
  if (ok) *ok = 1;
}


}  // namespace

extern "C" KWO_VARIABLE *KWO_mesh_clip(int argc, KWO_VARIABLE *argv[], char *argk) {
  ClipKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_clip_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  TmpGuard pg, vg, cg;
  const float *plane = clip_plane(kw, pargs[0], pg);
  KWO_VARIABLE *vv = array_arg(pargs[1], TYP_FLOAT, vg);
  KWO_VARIABLE *cv = array_arg(pargs[2], TYP_LONG, cg);
  // Whole vertices only: 10 numbers make 3 vertices and the last number is ignored.
  const KWO_MEMINT nv = vv->value.arr->n_elts / 3, nc = cv->value.arr->n_elts;
  // Both counts are narrowed to KWO_LONG in the call below, so larger ones are refused first.
  if (nv >= (static_cast<KWO_MEMINT>(1) << 31)) KWO_MessageVE_NOMEMINT64(pargs[1], MSG_LONGJMP);
  if (nc >= (static_cast<KWO_MEMINT>(1) << 31)) KWO_MessageVE_NOMEMINT64(pargs[2], MSG_LONGJMP);
  float *ov = nullptr;
  KWO_LONG *oc = nullptr;
  KWO_LONG onv = 0, onc = 0;
  const int n = KWO_MeshClipPlane(plane, 1,
                                  reinterpret_cast<const float *>(vv->value.arr->data), static_cast<KWO_LONG>(nv),
                                  reinterpret_cast<const KWO_LONG *>(cv->value.arr->data), static_cast<KWO_LONG>(nc),
                                  &ov, &onv, &oc, &onc, kw.aux_in, kw.aux_out, kw.cut_verts);
  const KWO_MEMINT vdims[2] = {3, onv}, cdims[1] = {onc};
  auto cb = reinterpret_cast<void (*)(void)>(release_block);
  // A single vertex, which includes the placeholder of an empty result, comes back as a plain
  // 3-element vector instead of a 3 by 1 array.
  KWO_VARIABLE *vres = KWO_ImportArray(onv > 1 ? 2 : 1, vdims, TYP_FLOAT, reinterpret_cast<UCHAR *>(ov), cb, nullptr);
  TmpGuard vrg{vres};
  KWO_VARIABLE *cres = KWO_ImportArray(1, cdims, TYP_LONG, reinterpret_cast<UCHAR *>(oc), cb, nullptr);
  TmpGuard crg{cres};
  // The vertex result stays guarded until the second import has succeeded, and only then are the
  // two output arguments written.
  vrg.v = nullptr;
  KWO_VarCopy(vres, pargs[3]);
  crg.v = nullptr;
  KWO_VarCopy(cres, pargs[4]);
  return KWO_GettmpLong(n);
}
