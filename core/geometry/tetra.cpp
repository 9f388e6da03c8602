// Tetrahedral meshes: TETRA_CLIP keeps the part where the plane function is
// zero or negative (cut tetrahedra become a tetrahedron or a prism split in
// three by a rule on the output indices, so neighbouring cuts agree), and
// TETRA_SURFACE returns the faces that only one tetrahedron has.
#include <algorithm>
#include <cstring>
#include <vector>

#include "geometry/clip_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

// TETRA_CLIP works in two passes over shared per-vertex and per-edge tables. The first classifies
// vertices and tetrahedra, records cut edges and counts the output; the second numbers the output
// vertices and writes connectivity through ten slots per tetrahedron. Slots 0 to 3 are its corners
// and slots 4 to 9 its edges in the order of this table, so slot 7 is the cut on edge 1-2.
// TETRA_SURFACE stands apart: it sorts faces under an order-free key, drops those that repeat, and
// winds the rest from the opposite vertex.
const int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// Single output tetrahedron of cases 1, 2, 4, 8 and 15 (slots).
int single_tet(int cs, int out[4]) {
  static const int t1[4] = {0, 4, 5, 6}, t2[4] = {1, 4, 8, 7}, t4[4] = {2, 5, 7, 9}, t8[4] = {3, 6, 8, 9},
                   t15[4] = {0, 1, 2, 3};
  // Bit k of the case is set when corner k is kept. Case 0 and the prism cases return 0; the
  // caller has already skipped case 0, so there 0 means a prism.
  const int *t = cs == 1 ? t1 : cs == 2 ? t2 : cs == 4 ? t4 : cs == 8 ? t8 : cs == 15 ? t15 : nullptr;
  if (!t) return 0;
  std::copy(t, t + 4, out);
  return 1;
}
// Prism points (slots) of the other cases, by case.
const int kPrism[16][6] = {{0}, {0}, {0}, {5, 6, 0, 7, 8, 1}, {0}, {0, 6, 4, 2, 9, 7}, {4, 8, 1, 5, 9, 2},
                           {0, 1, 2, 6, 8, 9}, {0}, {0, 4, 5, 3, 8, 9}, {4, 1, 7, 6, 3, 9}, {0, 3, 1, 5, 9, 7},
                           {5, 7, 2, 6, 8, 3}, {2, 3, 0, 7, 8, 4}, {2, 1, 3, 5, 4, 6}, {0}};
// Must agree with what the second pass writes, one tetrahedron or three, because the connectivity
// array is sized from the sum of these counts.
int case_count(int cs) {
  if (cs == 0) return 0;
  if (cs == 1 || cs == 2 || cs == 4 || cs == 8 || cs == 15) return 1;
  return 3;
}




}  // namespace

extern "C" KWO_VARIABLE *KWO_tetra_clip(int argc, KWO_VARIABLE *argv[], char *argk) {
  ClipKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_clip_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  TmpGuard pg, vg, tg, ag;
  const float *plane = clip_plane(kw, pargs[0], pg);
  KWO_VARIABLE *vv = array_arg(pargs[1], TYP_FLOAT, vg);
  KWO_VARIABLE *tv = array_arg(pargs[2], TYP_LONG, tg);
  const float *verts = reinterpret_cast<const float *>(vv->value.arr->data);
  const KWO_LONG *tets = reinterpret_cast<const KWO_LONG *>(tv->value.arr->data);
  const KWO_MEMINT N = vv->value.arr->n_elts / 3, M = tv->value.arr->n_elts / 4;
  Aux aux;
  read_clip_aux(kw.aux_in, N, aux, ag);
  if (N == 0 || M == 0) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
  // Per vertex: -1 is clipped, -2 kept but not yet needed, -3 kept and needed by some output
  // tetrahedron. The second pass replaces -3 by the output index.
  std::vector<KWO_LONG> state(static_cast<size_t>(N));
  std::vector<uint8_t> on_plane(static_cast<size_t>(N)), cases(static_cast<size_t>(M));
  for (KWO_MEMINT i = 0; i < N; i++) {
    const double f = fplane_double(plane, verts + 3 * i);
    state[static_cast<size_t>(i)] = f > 0 ? -1 : -2;
    on_plane[static_cast<size_t>(i)] = f == 0;
  }
  EdgeTable table;
  KWO_MEMINT n_out = 0;
  for (KWO_MEMINT t = 0; t < M; t++) {
    const KWO_LONG *v = tets + 4 * t;
    // The indices come from the caller and address state and verts below, so they are checked
    // first.
    for (int k = 0; k < 4; k++)
      if (v[k] < 0 || v[k] >= N) KWO_Message(KWO_M_CLIP_BADTETRA, MSG_LONGJMP);
    int cs = 0, onp = 0;
    for (int k = 0; k < 4; k++) {
      if (state[static_cast<size_t>(v[k])] != -1) cs |= 1 << k;
      if (on_plane[static_cast<size_t>(v[k])]) onp |= 1 << k;
    }
    // When every kept corner lies exactly on the plane, the tetrahedron only touches the kept side
    // and adds no volume. With corner 0 on the plane and the others clipped, cs = 1 and onp = 1,
    // so the case becomes 0.
    if ((cs & onp) == cs) cs = 0;
    cases[static_cast<size_t>(t)] = static_cast<uint8_t>(cs);
    if (!cs) continue;
    for (int k = 0; k < 4; k++)
      if (state[static_cast<size_t>(v[k])] == -2) state[static_cast<size_t>(v[k])] = -3;
    // An edge is cut when exactly one of its ends is kept. Case 15 has no such edge.
    if (cs != 15)
      for (const auto &e : kEdges)
        if (((cs >> e[0]) & 1) != ((cs >> e[1]) & 1)) edge_add(table, plane, verts, v[e[0]], v[e[1]], aux);
    n_out += case_count(cs);
  }
  KWO_VARIABLE *vres = nullptr, *tres = nullptr, *ares = nullptr, *cres = nullptr;
  TmpGuard vrg, trg, arg, crg;
  // With nothing left, the outputs are placeholders: one zero vertex and a connectivity of -1. The
  // function result is then 0.
  if (n_out == 0) {
    KWO_MakeTempVector(TYP_FLOAT, 3, KWO_ARR_INI_ZERO, &vres);
    vrg.v = vres;
    *reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_NOP, &tres)) = -1;
    trg.v = tres;
    if (kw.aux_out) {
      make_aux_out(aux, 1, &ares);
      arg.v = ares;
    }
    if (kw.cut_verts) crg.v = cres = KWO_GettmpLong(-1);
  } else {
    KWO_MEMINT used = 0;
    for (KWO_LONG s : state) used += s == -3;
    const KWO_MEMINT nv = used + static_cast<KWO_MEMINT>(table.e.size());
    const KWO_MEMINT vd[2] = {3, nv};
    auto *vo = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, vd, KWO_ARR_INI_NOP, &vres));
    vrg.v = vres;
    auto *to = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 4 * n_out, KWO_ARR_INI_NOP, &tres));
    trg.v = tres;
    UCHAR *ao = nullptr;
    if (kw.aux_out) {
      ao = make_aux_out(aux, nv, &ares);
      arg.v = ares;
    }
    const size_t abytes = static_cast<size_t>(aux.k) * (aux.byte ? 1 : sizeof(float));
    KWO_LONG next = 0;
    auto emit = [&](const float *p, const void *av) {
      std::memcpy(vo + 3 * next, p, 3 * sizeof(float));
      if (ao && abytes) std::memcpy(ao + static_cast<size_t>(next) * abytes, av, abytes);
      return next++;
    };
    for (KWO_MEMINT t = 0; t < M; t++) {
      const KWO_LONG *v = tets + 4 * t;
      const int cs = cases[static_cast<size_t>(t)];
      // This runs even for tetrahedra with case 0, since a neighbour may need their vertices.
      // Output vertices are therefore numbered in the order the input first mentions them.
      for (int k = 0; k < 4; k++) {
        KWO_LONG &s = state[static_cast<size_t>(v[k])];
        if (s != -3) continue;
        const void *av = nullptr;
        if (aux.k) av = aux.byte ? static_cast<const void *>(aux.b + static_cast<KWO_MEMINT>(v[k]) * aux.k)
                                 : static_cast<const void *>(aux.f + static_cast<KWO_MEMINT>(v[k]) * aux.k);
        s = emit(verts + 3 * static_cast<KWO_MEMINT>(v[k]), av);
      }
      if (!cs) continue;
      KWO_LONG slot[10];
      // Clipped corners leave a negative value here, which is harmless because the tables for a
      // case name only its kept corners and cut edges.
      for (int k = 0; k < 4; k++) slot[k] = state[static_cast<size_t>(v[k])];
      for (int e = 0; e < 6; e++) {
        slot[4 + e] = -1;
        const int a = kEdges[e][0], b = kEdges[e][1];
        if (cs == 15 || ((cs >> a) & 1) == ((cs >> b) & 1)) continue;
        EdgeTable::Entry *en = table.find(v[a], v[b]);
        if (!en) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Clipped vertex not found.");
        // The first tetrahedron to reach a cut edge emits its point; later ones sharing that edge
        // reuse the stored index.
        if (en->out == -3) {
          const size_t idx = static_cast<size_t>(en - table.e.data());
          const void *av = nullptr;
          if (aux.k) av = aux.byte ? static_cast<const void *>(&table.auxb[idx * static_cast<size_t>(aux.k)])
                                   : static_cast<const void *>(&table.auxf[idx * static_cast<size_t>(aux.k)]);
          const float p[3] = {en->x, en->y, en->z};
          en->out = emit(p, av);
        }
        slot[4 + e] = en->out;
      }
      int one[4];
      if (single_tet(cs, one)) {
        for (int k = 0; k < 4; k++) *to++ = slot[one[k]];
        continue;
      }
      KWO_LONG a[6];
      for (int k = 0; k < 6; k++) a[k] = slot[kPrism[cs][k]];
      // Entries 0-1-2 and 3-4-5 are the prism's end triangles, with i joined to i + 3. Each bit of
      // w picks the diagonal of one side face: 4 for 0-4, 2 for 1-5, 1 for 2-3, set when that
      // diagonal holds the face's smallest output index. Two prisms sharing a face see the same
      // four indices and so choose the same diagonal. For a = {10, 11, 12, 13, 14, 15}, w = 4 + 2
      // = 6.
      int w = 0;
      if ((a[4] < a[1] && a[4] < a[3]) || (a[0] < a[1] && a[0] < a[3])) w |= 4;
      if ((a[1] < a[2] && a[1] < a[4]) || (a[5] < a[2] && a[5] < a[4])) w |= 2;
      if ((a[2] < a[0] && a[2] < a[5]) || (a[3] < a[0] && a[3] < a[5])) w |= 1;
      // With distinct indices, both faces meeting at the smallest one have their diagonals through
      // it, which sets one bit and clears another. Neither 0 nor 7 can then occur, and neither
      // would split into three tetrahedra.
      if (w == 0 || w == 7) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Illegal remapped prism case detected.");
      for (const auto &tt : kPrismSplit[w])
        for (int k = 0; k < 4; k++) *to++ = a[tt[k]];
    }
    if (kw.cut_verts) {
      // Has to follow the loop, when state and the table entries hold output indices.
      cres = clip_cut_vertices(table, state, on_plane);
      crg.v = cres;
    }
  }
  // Caller variables are written only now, after the last read of the input arrays. Each guard is
  // cleared before its temporary is handed over, so it does not free it as well.
  vrg.v = nullptr;
  KWO_VarCopy(vres, pargs[3]);
  trg.v = nullptr;
  KWO_VarCopy(tres, pargs[4]);
  if (ares) {
    arg.v = nullptr;
    KWO_VarCopy(ares, kw.aux_out);
  }
  if (cres) {
    crg.v = nullptr;
    KWO_VarCopy(cres, kw.cut_verts);
  }
  return KWO_GettmpLong(static_cast<KWO_LONG>(n_out));
}

extern "C" KWO_VARIABLE *KWO_tetra_surface(int, KWO_VARIABLE *argv[], char *) {
  TmpGuard vg, tg;
  KWO_VARIABLE *vv = array_arg(argv[0], TYP_FLOAT, vg);
  KWO_VARIABLE *tv = array_arg(argv[1], TYP_LONG, tg);
  const float *P = reinterpret_cast<const float *>(vv->value.arr->data);
  const KWO_LONG *tets = reinterpret_cast<const KWO_LONG *>(tv->value.arr->data);
  const KWO_MEMINT N = vv->value.arr->n_elts / 3, M = tv->value.arr->n_elts / 4;
  struct Face {
    KWO_LONG k[3];
    // The tetrahedron's vertex that is not on this face; -1 marks a face found more than once.
    // Checked indices are never negative, so the mark cannot clash.
    KWO_LONG opp;
  };
  std::vector<Face> faces;
  faces.reserve(static_cast<size_t>(4 * M));
  for (KWO_MEMINT t = 0; t < M; t++) {
    const KWO_LONG *v = tets + 4 * t;
    for (int k = 0; k < 4; k++)
      if (v[k] < 0 || v[k] >= N) KWO_Message(KWO_M_CLIP_BADTETRA, MSG_LONGJMP);
    const KWO_LONG f[4][4] = {{v[0], v[1], v[2], v[3]}, {v[0], v[3], v[1], v[2]}, {v[1], v[3], v[2], v[0]},
                              {v[2], v[3], v[0], v[1]}};
    for (const auto &q : f) {
      Face fc{{q[0], q[1], q[2]}, q[3]};
      // Three exchanges sort the key in descending order, so a face matches whichever way its
      // tetrahedron lists it: (2, 4, 9) becomes (4, 2, 9), (4, 9, 2), then (9, 4, 2). The winding
      // is lost here and rebuilt from opp.
      if (fc.k[0] < fc.k[1]) std::swap(fc.k[0], fc.k[1]);
      if (fc.k[1] < fc.k[2]) std::swap(fc.k[1], fc.k[2]);
      if (fc.k[0] < fc.k[1]) std::swap(fc.k[0], fc.k[1]);
      faces.push_back(fc);
    }
  }
  std::stable_sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) {
    return std::lexicographical_compare(a.k, a.k + 3, b.k, b.k + 3);
  });
  KWO_MEMINT count = static_cast<KWO_MEMINT>(faces.size());
  // Equal keys are adjacent after the sort. Testing opp before marking keeps count right for
  // longer runs: of three equal faces, the first step removes two and the next removes one.
  for (size_t i = 0; i + 1 < faces.size(); i++) {
    if (!std::equal(faces[i].k, faces[i].k + 3, faces[i + 1].k)) continue;
    if (faces[i].opp != -1) {
      faces[i].opp = -1;
      count--;
    }
    if (faces[i + 1].opp != -1) {
      faces[i + 1].opp = -1;
      count--;
    }
  }
  KWO_VARIABLE *res = nullptr;
  if (count <= 0) {
    *reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_NOP, &res)) = -1;
    return res;
  }
  auto *o = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 4 * count, KWO_ARR_INI_NOP, &res));
  TmpGuard rg{res};
  for (const Face &f : faces) {
    if (f.opp == -1) continue;
    const float *p0 = P + 3 * static_cast<KWO_MEMINT>(f.k[0]), *p1 = P + 3 * static_cast<KWO_MEMINT>(f.k[1]),
                *p2 = P + 3 * static_cast<KWO_MEMINT>(f.k[2]), *d = P + 3 * static_cast<KWO_MEMINT>(f.opp);
    const float ax = p2[0] - p1[0], ay = p2[1] - p1[1], az = p2[2] - p1[2];
    const float bx = p0[0] - p1[0], by = p0[1] - p1[1], bz = p0[2] - p1[2];
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    // The sign tells on which side of the face the opposite vertex lies, relative to the
    // right-hand normal of k[0], k[1], k[2]. A negative s keeps that order and otherwise it is
    // reversed, so normals point away from the tetrahedron. For p0 = (0,1,0), p1 = (1,0,0), p2 =
    // (0,0,0) and d = (0,0,1), the normal is (0,0,-1) and s = -1, so the order stays.
    const float s = (nx * d[0] + ny * d[1] + nz * d[2]) + (((0 - nx * p1[0]) - ny * p1[1]) - nz * p1[2]);
    if (s == 0) KWO_Message(KWO_M_INTERR, MSG_RET, "Zero volume tetrahedron detected.");
    *o++ = 3;
    if (s < 0) {
      *o++ = f.k[0];
      *o++ = f.k[1];
      *o++ = f.k[2];
    } else {
      *o++ = f.k[2];
      *o++ = f.k[1];
      *o++ = f.k[0];
    }
  }
  rg.v = nullptr;
  return res;
}
