// MESH_VALIDATE and MESH_MERGE (triangulate, drop bad and repeated
// triangles, pack and fuse vertices) and MESH_SMOOTH (Laplacian smoothing
// with fixed vertices).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/conn.h"
#include "geometry/geometry_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

struct MergeKw {
  int free_required;
  KWO_LONG combine;
  KWO_LONG pack;
  KWO_LONG remove_nan;
  // Tells an explicit TOLERANCE of 0 apart from an absent one, which falls back to 1e-8.
  int tol_given;
  double tolerance;
};
KWO_KWDEF g_merge_kw[] = {
    {"COMBINE_VERTICES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(MergeKw, combine)},
    {"PACK_VERTICES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(MergeKw, pack)},
    {"REMOVE_NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(MergeKw, remove_nan)},
    {"TOLERANCE", TYP_DOUBLE, 1, 0, KWO_GEO_GIVEN(MergeKw, tol_given), KWO_GEO_OFF(MergeKw, tolerance)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The key holds the indices in descending order and v holds them as given. Triangles (5,2,9) and
// (2,5,9) share the key 9,5,2 and so count as repeats, while v preserves the winding for the
// output.
struct MeshTri {
  KWO_LONG key[3];
  KWO_LONG v[3];
};

// Refuses constants and temporaries, for arguments that a result is written back to.
void need_named(KWO_VARIABLE *v) {
  if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
}
void need_array(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
}

// Appends the triangles of a list with their indices unchecked; merge_validate makes the range
// tests, because the limit differs between the two lists.
void collect(const KWO_LONG *list, KWO_MEMINT count, std::vector<MeshTri> &out) {
  conn_walk(list, count, [&out](KWO_LONG a, KWO_LONG b, KWO_LONG c) {
    MeshTri t{{a, b, c}, {a, b, c}};
    std::sort(t.key, t.key + 3, [](KWO_LONG p, KWO_LONG q) { return p > q; });
    out.push_back(t);
    return true;
  });
}

// Finds, among the kept vertices so far, the first (lowest new index) whose
// coordinates each differ by at most tol, through a grid of cells of at
// least the tolerance's size; the answer is the one a scan of the kept
// vertices in order would give.
template <class T> class Fuser {
 public:
  // The substitute cell size avoids a division by zero when the tolerance is 0. Ordinary
  // coordinates then run into the clamp in cell_of, so 1.0 and 2.0 share a cell and it is close()
  // that separates them.
  explicit Fuser(double tol) : tol_(tol), cell_(tol > 0 ? tol : 1e-300) {}
  KWO_LONG find(const T *p, const std::vector<T> &kept) const {
    if (!finite(p)) return -1;
    int64_t c[3];
    cell_of(p, c);
    KWO_LONG best = -1;
    // Two coordinates within the tolerance can still fall into neighbouring cells, so all 27
    // around the point are searched. With a tolerance of 0.1, 0.19 is in cell 1 and 0.21 in cell
    // 2, though they are only 0.02 apart.
    for (int dx = -1; dx <= 1; dx++)
      for (int dy = -1; dy <= 1; dy++)
        for (int dz = -1; dz <= 1; dz++) {
          auto it = cells_.find(key(c[0] + dx, c[1] + dy, c[2] + dz));
          if (it == cells_.end()) continue;
          for (KWO_LONG j : it->second) {
            // Relies on each list being in ascending order: once j reaches best, nothing further
            // in this cell can improve the answer, and the first close vertex is the cell's
            // lowest.
            if (best >= 0 && j >= best) break;
            if (close(p, &kept[3 * static_cast<size_t>(j)])) {
              best = j;
              break;
            }
          }
        }
    return best;
  }
  // Must be called with rising indices, each being the vertex's position in the kept array, since
  // find() depends on the order and reads the coordinates back through the index. Vertices that
  // are not finite are left out and so never fuse.
  void add(const T *p, KWO_LONG idx) {
    if (!finite(p)) return;
    int64_t c[3];
    cell_of(p, c);
    cells_[key(c[0], c[1], c[2])].push_back(idx);
  }

 private:
  double tol_, cell_;
  // Keyed by a hash of the cell, so different cells may share a list. That costs time but not
  // correctness, because find() compares the actual coordinates.
  std::unordered_map<uint64_t, std::vector<KWO_LONG>> cells_;
  static bool finite(const T *p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }
  bool close(const T *a, const T *b) const {
    for (int k = 0; k < 3; k++) {
      const T d = a[k] - b[k];  // in the working precision
      // The negated comparison also turns away a NaN, so a NaN tolerance matches nothing, just as
      // a negative one does.
      if (!(std::fabs(static_cast<double>(d)) <= tol_)) return false;
    }
    return true;
  }
  void cell_of(const T *p, int64_t c[3]) const {
    for (int k = 0; k < 3; k++) {
      const double q = std::floor(static_cast<double>(p[k]) / cell_);
      // Converting a double beyond the int64_t range is undefined, hence the clamp. Stopping at
      // half the range leaves room for the -1 and +1 steps that find() adds.
      c[k] = q < -4e18 ? INT64_MIN / 2 : (q > 4e18 ? INT64_MAX / 2 : static_cast<int64_t>(q));
    }
  }
  static uint64_t key(int64_t a, int64_t b, int64_t c) {
    uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(c) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
  }
};

// Does the work of both routines for one working type; T must agree with wtype, and v1 and c1 are
// null unless merging. Vertices are copied and triangles collected, sorted and filtered, then
// vertices are renumbered through vmap and the lists written. The connectivity argument is always
// replaced, the vertex argument only when packing. Returns the number of triangles kept.
template <class T>
KWO_VARIABLE *merge_validate(bool merge, KWO_VARIABLE **pargs, const MergeKw &kw, KWO_VARIABLE *v0, KWO_VARIABLE *v1,
                             const KWO_LONG *c0, KWO_MEMINT n0c, const KWO_LONG *c1, KWO_MEMINT n1c, int wtype) {
  const KWO_MEMINT N0 = v0->value.arr->n_elts / 3, N1 = v1 ? v1->value.arr->n_elts / 3 : 0;
  const KWO_MEMINT NV = N0 + N1;
  std::vector<T> verts(static_cast<size_t>(3 * NV));
  // (Fewer than three numbers are no vertex: nothing to copy.)
  if (N0) std::memcpy(verts.data(), v0->value.arr->data, static_cast<size_t>(3 * N0) * sizeof(T));
  if (N1) std::memcpy(verts.data() + 3 * N0, v1->value.arr->data, static_cast<size_t>(3 * N1) * sizeof(T));
  const double tol = kw.tol_given ? kw.tolerance : 1e-8;
  // Merging always packs, since the vertices of both meshes have to end up in one array.
  const bool pack = merge || kw.pack || kw.combine;
  const bool use_map = kw.remove_nan || pack;
  std::vector<KWO_LONG> vmap;
  if (use_map) {
    // Meaning of the entries: -2 not used by a kept triangle, -3 not finite and to be removed, -1
    // used but not yet numbered, and 0 or more the output index.
    vmap.assign(static_cast<size_t>(NV), -2);
    if (kw.remove_nan)
      for (KWO_MEMINT i = 0; i < NV; i++)
        for (int k = 0; k < 3; k++)
          if (!std::isfinite(static_cast<double>(verts[static_cast<size_t>(3 * i + k)]))) vmap[static_cast<size_t>(i)] = -3;
  }
  // Counted first (room for all of them), then collected: a bad list is
  // reported by each of its two walks.
  KWO_MEMINT total = conn_count(c0, n0c);
  if (c1) total += conn_count(c1, n1c);
  std::vector<MeshTri> tris;
  tris.reserve(static_cast<size_t>(total));
  collect(c0, n0c, tris);
  if (c1) {
    const size_t from = tris.size();
    collect(c1, n1c, tris);
    for (size_t i = from; i < tris.size(); i++) {
      MeshTri &t = tris[i];
      bool ok = true;
      // The test must precede the shift by N0. With N0 = 10, an index of -3 would become 7 and
      // pass for a vertex of the first mesh.
      for (int k = 0; k < 3; k++) ok = ok && t.v[k] >= 0 && t.v[k] < N1;
      if (!ok) {
        t.v[0] = -1;
        continue;
      }
      for (int k = 0; k < 3; k++) {
        t.v[k] += static_cast<KWO_LONG>(N0);
        t.key[k] += static_cast<KWO_LONG>(N0);
      }
    }
  }
  // Equal keys keep their collection order; the last of a run is kept.
  std::stable_sort(tris.begin(), tris.end(), [](const MeshTri &a, const MeshTri &b) {
    // This also sets the order of the output, which goes by largest index, then middle, then
    // smallest. Triangle (0,1,5), with key 5,1,0, comes after (2,3,4), with key 4,3,2.
    return std::lexicographical_compare(a.key, a.key + 3, b.key, b.key + 3);
  });
  std::vector<char> keep(tris.size(), 0);
  KWO_MEMINT kept = 0;
  for (size_t i = 0; i < tris.size(); i++) {
    MeshTri &t = tris[i];
    bool drop = t.v[0] == -1;
    // Has to come before the vmap lookup below, which uses these indices as subscripts.
    for (int k = 0; k < 3 && !drop; k++) drop = t.v[k] < 0 || t.v[k] >= NV;
    if (!drop && use_map)
      for (int k = 0; k < 3 && !drop; k++) drop = vmap[static_cast<size_t>(t.v[k])] == -3;
    if (i + 1 < tris.size() && std::equal(t.key, t.key + 3, tris[i + 1].key)) drop = true;
    if (drop) continue;
    keep[i] = 1;
    kept++;
    // Done for kept triangles only, so vertices that were used solely by dropped ones stay at -2
    // and are packed away.
    if (use_map)
      for (int k = 0; k < 3; k++) vmap[static_cast<size_t>(t.v[k])] = -1;
  }
  KWO_VARIABLE *vres = nullptr;
  TmpGuard vg;
  if (pack) {
    std::vector<T> packed;
    Fuser<T> fuse(tol);
    // Goes through the vertices in their old order, so the packed ones keep their relative order
    // and the indices handed to the fuser rise as it requires.
    for (KWO_MEMINT i = 0; i < NV; i++) {
      KWO_LONG &m = vmap[static_cast<size_t>(i)];
      if (m != -1) continue;
      const T *p = &verts[static_cast<size_t>(3 * i)];
      if (kw.combine) {
        // Compares with packed vertices only, so fusing does not chain. At x = 0, 0.08 and 0.16
        // with a tolerance of 0.1, the second joins the first, but the third is 0.16 away from it
        // and becomes a vertex of its own.
        const KWO_LONG j = fuse.find(p, packed);
        if (j >= 0) {
          m = j;
          continue;
        }
      }
      m = static_cast<KWO_LONG>(packed.size() / 3);
      // Here p points into verts, not into packed, so it stays valid when the insertion
      // reallocates.
      packed.insert(packed.end(), p, p + 3);
      if (kw.combine) fuse.add(p, m);
    }
    const KWO_MEMINT nk = static_cast<KWO_MEMINT>(packed.size() / 3);
    // An empty result still gets one vertex, left at zero by the initialisation.
    const KWO_MEMINT dims[2] = {3, nk > 0 ? nk : 1};
    auto *d = reinterpret_cast<T *>(KWO_MakeTempArray(wtype, 2, dims, KWO_ARR_INI_ZERO, &vres));
    vg.v = vres;
    if (nk > 0) std::memcpy(d, packed.data(), packed.size() * sizeof(T));
  } else if (use_map) {
    // Removing non-finite vertices without packing only drops triangles. Vertices stay where they
    // are, so each used one maps to itself.
    for (KWO_MEMINT i = 0; i < NV; i++)
      if (vmap[static_cast<size_t>(i)] == -1) vmap[static_cast<size_t>(i)] = static_cast<KWO_LONG>(i);
  }
  KWO_VARIABLE *cres = nullptr;
  // Each triangle takes four entries, the count 3 and its indices; with none kept, the list is a
  // single -1.
  auto *cd = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, kept > 0 ? 4 * kept : 1, KWO_ARR_INI_NOP, &cres));
  TmpGuard cg{cres};
  if (kept == 0) cd[0] = -1;
  for (size_t i = 0; i < tris.size(); i++) {
    if (!keep[i]) continue;
    *cd++ = 3;
    for (int k = 0; k < 3; k++) *cd++ = use_map ? vmap[static_cast<size_t>(tris[i].v[k])] : tris[i].v[k];
  }
  // The results are stored only now because v0 and c0 may be the caller's own variables, and
  // overwriting those earlier would destroy input still being read.
  if (vres) {
    vg.v = nullptr;
    KWO_VarCopy(vres, pargs[0]);
  }
  cg.v = nullptr;
  KWO_VarCopy(cres, pargs[1]);
  return KWO_GettmpLong(static_cast<KWO_LONG>(kept));
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_mesh_merge_validate(int argc, KWO_VARIABLE *argv[], char *argk) {
  MergeKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_merge_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  const bool merge = np == 4;
  if (merge) kw.pack = 1;
  // The vertex argument has to be a named variable only if it will be written back, whereas the
  // connectivity argument always is.
  if (merge || kw.pack || kw.combine) need_named(pargs[0]);
  need_array(pargs[0]);
  need_array(pargs[1]);
  need_named(pargs[1]);
  if (merge) {
    need_array(pargs[2]);
    need_array(pargs[3]);
  }
  auto dbl = [](KWO_VARIABLE *v) { return v->type == TYP_DOUBLE || v->type == TYP_DCOMPLEX; };
  // One working type for both meshes, as their vertices are copied into a single array; one double
  // input makes the whole job double.
  const int wtype = (dbl(pargs[0]) || (merge && dbl(pargs[2]))) ? TYP_DOUBLE : TYP_FLOAT;
  TmpGuard g0, g1, gc0, gc1;
  KWO_VARIABLE *v0 = KWO_VarTypeConvert(pargs[0], wtype);
  // The conversion may hand back its argument unchanged, and then the variable belongs to the
  // caller and must not be guarded.
  if (v0 != pargs[0]) g0.v = v0;
  KWO_VARIABLE *c0 = KWO_VarTypeConvert(pargs[1], TYP_LONG);
  if (c0 != pargs[1]) gc0.v = c0;
  KWO_VARIABLE *v1 = nullptr, *c1 = nullptr;
  if (merge) {
    v1 = KWO_VarTypeConvert(pargs[2], wtype);
    if (v1 != pargs[2]) g1.v = v1;
    c1 = KWO_VarTypeConvert(pargs[3], TYP_LONG);
    if (c1 != pargs[3]) gc1.v = c1;
  }
  const auto *l0 = reinterpret_cast<const KWO_LONG *>(c0->value.arr->data);
  const auto *l1 = c1 ? reinterpret_cast<const KWO_LONG *>(c1->value.arr->data) : nullptr;
  const KWO_MEMINT n0 = c0->value.arr->n_elts, n1 = c1 ? c1->value.arr->n_elts : 0;
  if (wtype == TYP_DOUBLE) return merge_validate<double>(merge, pargs, kw, v0, v1, l0, n0, l1, n1, wtype);
  return merge_validate<float>(merge, pargs, kw, v0, v1, l0, n0, l1, n1, wtype);
}

namespace {

struct SmoothKw {
  int free_required;
  KWO_LONG fixed_edge;
  KWO_VARIABLE *fixed;
  int iter_given;
  KWO_LONG iterations;
  int lambda_given;
  float lambda;
};
KWO_KWDEF g_smooth_kw[] = {
    {"FIXED_EDGE_VERTICES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SmoothKw, fixed_edge)},
    {"FIXED_VERTICES", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SmoothKw, fixed)},
    {"ITERATIONS", TYP_LONG, 1, 0, KWO_GEO_GIVEN(SmoothKw, iter_given), KWO_GEO_OFF(SmoothKw, iterations)},
    {"LAMBDA", TYP_FLOAT, 1, 0, KWO_GEO_GIVEN(SmoothKw, lambda_given), KWO_GEO_OFF(SmoothKw, lambda)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

}  // namespace

// Takes either a 3 by N vertex array or separate x, y and z arrays, followed by a polygon list. It
// builds the set of distinct edges, then moves each free vertex towards the mean of its edge
// neighbours once per iteration. The result is a new 3 by N float array.
extern "C" KWO_VARIABLE *KWO_mesh_smooth(int argc, KWO_VARIABLE *argv[], char *argk) {
  SmoothKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_smooth_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  const KWO_LONG iters = kw.iter_given ? kw.iterations : 50;
  if (iters <= 0) KWO_Message(KWO_M_SMOOTH_BADITERATIONS, MSG_LONGJMP);
  if (np != 2 && np != 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  TmpGuard cv[4];
  const float *src[3];
  KWO_MEMINT stride = 1, N;
  for (int i = 0; i < np - 1; i++) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(pargs[i], TYP_FLOAT);
    if (c != pargs[i]) cv[i].v = c;
    if (!(c->flags & VAR_ARRAY)) {
      if (np == 2) KWO_Message(KWO_M_DECIM_BADSMOOTHDIMS, MSG_LONGJMP);
      KWO_MessageVE_NOTARRAY(pargs[i], MSG_LONGJMP);
    }
    pargs[i] = c;
  }
  if (np == 2) {
    const KWO_ARRAY *a = pargs[0]->value.arr;
    if (a->n_dim < 2 || a->dim[0] != 3) KWO_Message(KWO_M_DECIM_BADSMOOTHDIMS, MSG_LONGJMP);
    N = a->n_elts / 3;
    const float *d = reinterpret_cast<const float *>(a->data);
    // Coordinates are interleaved here, so each source starts one float later and steps by 3;
    // separate arrays step by 1. The smoothing loop can then read both forms alike.
    src[0] = d;
    src[1] = d + 1;
    src[2] = d + 2;
    stride = 3;
  } else {
    N = pargs[0]->value.arr->n_elts;
    if (pargs[1]->value.arr->n_elts != N || pargs[2]->value.arr->n_elts != N)
      KWO_Message(KWO_M_SMOOTH_BADXYZSIZE, MSG_LONGJMP);
    for (int k = 0; k < 3; k++) src[k] = reinterpret_cast<const float *>(pargs[k]->value.arr->data);
  }
  float lambda = kw.lambda_given ? kw.lambda : 0.05f;
  // A value out of range is replaced by the default, not clamped, so 1.5 gives 0.05. The negated
  // first test also catches NaN.
  if (!(lambda <= 1.0f) || lambda < 1.1920929e-06f) lambda = 0.05f;
  KWO_VARIABLE *connv = conn_arg(pargs[np - 1]);
  TmpGuard cg{connv != pargs[np - 1] ? connv : nullptr};
  const auto *list = reinterpret_cast<const KWO_LONG *>(connv->value.arr->data);
  const KWO_MEMINT nl = connv->value.arr->n_elts;
  std::vector<KWO_LONG64> count(static_cast<size_t>(N), 0);
  std::vector<char> fixed(static_cast<size_t>(N), 0);
  if (kw.fixed) {
    if (!(kw.fixed->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(kw.fixed, MSG_LONGJMP);
    KWO_VARIABLE *f = KWO_VarTypeConvert(kw.fixed, TYP_LONG);
    TmpGuard fg{f != kw.fixed ? f : nullptr};
    const auto *fi = reinterpret_cast<const KWO_LONG *>(f->value.arr->data);
    for (KWO_MEMINT i = 0; i < f->value.arr->n_elts; i++) {
      if (fi[i] < 0 || fi[i] >= N) KWO_Message(KWO_M_SMOOTH_BADVINDEX, MSG_LONGJMP);
      fixed[static_cast<size_t>(fi[i])] = 1;
    }
  }
  std::vector<std::pair<KWO_LONG, KWO_LONG>> edges;
  // Exact for a list of triangles, where 4 entries give 3 edges. Larger polygons give more edges
  // per entry, and then the vector simply grows.
  edges.reserve(static_cast<size_t>(nl * 3 / 4));
  for (KWO_MEMINT p = 0; p < nl;) {
    const KWO_LONG n = list[p];
    if (n == -1) break;
    // The polygon's last index is at p + n, which must lie inside the list. A count below 3 other
    // than the -1 terminator is an error too.
    if (n < 3 || p + n >= nl) KWO_Message(KWO_M_CLIP_BADCONN, MSG_LONGJMP);
    for (KWO_LONG k = 0; k < n; k++)
      if (list[p + 1 + k] < 0 || list[p + 1 + k] >= N) KWO_Message(KWO_M_SMOOTH_BADVINDEX, MSG_LONGJMP);
    for (KWO_LONG k = 0; k < n; k++) {
      // The modulo closes the polygon: with n = 4, corner 3 pairs with corner 0. Ordering the two
      // ends makes an edge equal for both its polygons, whichever way each runs along it.
      const KWO_LONG a = list[p + 1 + k], b = list[p + 1 + (k + 1) % n];
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
    p += static_cast<KWO_MEMINT>(n) + 1;
  }
  std::sort(edges.begin(), edges.end());
  std::vector<std::pair<KWO_LONG, KWO_LONG>> kept;
  for (size_t i = 0; i < edges.size();) {
    size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) j++;
    const auto e = edges[i];
    kept.push_back(e);
    count[static_cast<size_t>(e.first)]++;
    count[static_cast<size_t>(e.second)]++;
    // A run of length 1 is an edge that occurs once in the list, so it lies on the border of the
    // mesh and both its ends are pinned.
    if (kw.fixed_edge && j - i == 1) fixed[static_cast<size_t>(e.first)] = fixed[static_cast<size_t>(e.second)] = 1;
    i = j;
  }
  const bool use_fixed = kw.fixed_edge || kw.fixed;
  const KWO_MEMINT dims[2] = {3, N};
  KWO_VARIABLE *buf[2] = {nullptr, nullptr};
  TmpGuard bg0, bg1;
  float *out[2] = {reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &buf[0])), nullptr};
  bg0.v = buf[0];
  // A second buffer is needed only when a pass has to read the output of an earlier one.
  if (iters > 1) {
    out[1] = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &buf[1]));
    bg1.v = buf[1];
  }
  const double inv = 1.0 / static_cast<double>(lambda);
  int cur = -1;
  for (KWO_LONG it = 0; it < iters; it++) {
    // The buffers alternate, so a pass reads only positions from before it. Updating in place
    // would mix old and new neighbours and make the result depend on edge order.
    const int dst = it % 2;
    float *Q = out[dst];
    auto P = [&](KWO_MEMINT i, int k) -> float {
      return cur < 0 ? src[k][i * stride] : out[cur][3 * i + k];
    };
    for (KWO_MEMINT i = 0; i < N; i++) {
      // With c neighbours, w is c(1/lambda - 1); after adding the neighbours and scaling by
      // lambda/c this gives (1 - lambda)p + lambda times their mean. For lambda 0.5, p = 0 and
      // neighbours 1 and 3, w is 2, the sum 4 and the factor 0.25, so the vertex moves to 1.
      const float w = static_cast<float>(-(1 - inv) * static_cast<double>(count[static_cast<size_t>(i)]));
      for (int k = 0; k < 3; k++) Q[3 * i + k] = w * P(i, k);
    }
    for (const auto &e : kept)
      for (int k = 0; k < 3; k++) {
        Q[3 * e.first + k] += P(e.second, k);
        Q[3 * e.second + k] += P(e.first, k);
      }
    for (KWO_MEMINT i = 0; i < N; i++) {
      const KWO_LONG64 c = count[static_cast<size_t>(i)];
      // Fixed vertices and vertices on no polygon keep their position.
      if ((use_fixed && fixed[static_cast<size_t>(i)]) || c == 0) {
        // Overwrites the sum gathered above. A fixed vertex still pulls on its neighbours, because
        // the edge loop does not skip it, and a count of 0 never reaches the division below.
        for (int k = 0; k < 3; k++) Q[3 * i + k] = P(i, k);
        continue;
      }
      const float gk = lambda / static_cast<float>(c);
      for (int k = 0; k < 3; k++) Q[3 * i + k] *= gk;
    }
    cur = dst;
  }
  // At least one pass has run, so cur is the buffer written last. Only its guard is cleared; the
  // other buffer is still released on return.
  KWO_VARIABLE *res = buf[cur];
  (cur == 0 ? bg0 : bg1).v = nullptr;
  return res;
}
