// Mesh normals: unit vertex normals of a mesh (COMPUTE_MESH_NORMALS), split
// over the thread pool so that the result does not depend on the split.
#include <climits>
#include <cmath>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/oprimitives.h"
#include "op_util.h"

namespace {

struct V3 {
  float x, y, z;
};

V3 at(const float *v, int64_t i) { return {v[3 * i], v[3 * i + 1], v[3 * i + 2]}; }
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The same arithmetic as the device services' polygon normals, so that
// every split gives their result bit for bit.
V3 unit(V3 v) {
  const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (sq > 0 && sq != 1) {
    const float len = std::sqrt(sq);
    return {v.x / len, v.y / len, v.z / len};
  }
  return v;
}
V3 triangle_normal(V3 a, V3 b, V3 c) { return unit(cross(sub(c, b), sub(a, b))); }

int pool_size() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads;
}

// Runs the blocks on the pool, or here when the pool cannot take them.
template <typename Item>
void run_blocks(KWO_TPOOL_WORK work, std::vector<Item> &items) {
  if (items.size() > 1 && static_cast<int64_t>(items.size()) <= pool_size() &&
      KWO_TpoolDoWork(work, static_cast<int>(items.size()), items.data(), sizeof(Item), nullptr, MSG_RET, nullptr))
    return;
  for (Item &it : items) work(&it);  // every block writes its own outputs: rerunning is safe
}

// Splits [0, n) into at most threads ranges.
template <typename Item, typename Fill>
std::vector<Item> split(int64_t n, int threads, Fill fill) {
  std::vector<Item> items;
  if (n <= 0) return items;
  const int64_t t = threads < 1 ? 1 : threads;
  const int64_t chunk = (n + t - 1) / t;
  for (int64_t a = 0; a < n; a += chunk) {
    Item it{};
    fill(it, a, a + chunk < n ? a + chunk : n);
    items.push_back(it);
  }
  return items;
}

struct FacetWork {
  const float *v;
  const int32_t *conn;
  const int64_t *starts;
  float *facets;
  int64_t a, b;
};
KWO_LONG64 facet_work(void *arg) {
  auto *w = static_cast<FacetWork *>(arg);
  for (int64_t q = w->a; q < w->b; ++q) {
    const int32_t *e = w->conn + w->starts[q];
    const int64_t k = e[0];
    const int32_t *idx = e + 1;
    V3 s{0, 0, 0};
    for (int64_t j = 0; j + 2 < k; ++j) {
      const V3 t = triangle_normal(at(w->v, idx[j]), at(w->v, idx[j + 1]), at(w->v, idx[j + 2]));
      s = {s.x + t.x, s.y + t.y, s.z + t.z};
    }
    w->facets[3 * q] = s.x;
    w->facets[3 * q + 1] = s.y;
    w->facets[3 * q + 2] = s.z;
  }
  return 0;
}

struct SumWork {
  const int64_t *offsets;
  const int64_t *polys;
  const float *facets;
  float *out;
  int64_t a, b;
};
KWO_LONG64 sum_work(void *arg) {
  auto *w = static_cast<SumWork *>(arg);
  for (int64_t i = w->a; i < w->b; ++i) {
    float x = 0, y = 0, z = 0;
    for (int64_t j = w->offsets[i]; j < w->offsets[i + 1]; ++j) {
      const float *f = w->facets + 3 * w->polys[j];
      x += f[0];
      y += f[1];
      z += f[2];
    }
    w->out[3 * i] = x;
    w->out[3 * i + 1] = y;
    w->out[3 * i + 2] = z;
  }
  return 0;
}

struct UnitWork {
  float *n;
  int64_t a, b;
};
KWO_LONG64 unit_work(void *arg) {
  auto *w = static_cast<UnitWork *>(arg);
  for (int64_t i = w->a; i < w->b; ++i) {
    float *p = w->n + 3 * i;
    const float s = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    if (s > 0) {
      const double inv = 1.0 / std::sqrt(static_cast<double>(s));
      for (int c = 0; c < 3; ++c) p[c] = static_cast<float>(p[c] * inv);
    }
  }
  return 0;
}

int pool_threads(int64_t n) { return KWO_TpoolUseThreads(n, nullptr) ? pool_size() : 1; }

// The polygons (entries with n > 0 naming only existing vertices) of a list,
// by the start of their entry, as the device services walk it.
std::vector<int64_t> entry_starts(const int32_t *conn, int64_t len, int64_t nv) {
  std::vector<int64_t> starts;
  for (int64_t p = 0; p < len && conn[p] != -1;) {
    const int64_t k = conn[p];
    if (k < 0 || p + 1 + k > len) break;
    bool in_range = true;
    for (int64_t j = 1; j <= k; ++j) in_range = in_range && conn[p + j] >= 0 && conn[p + j] < nv;
    if (k > 0 && in_range) starts.push_back(p);
    p += 1 + k;
  }
  return starts;
}

// The numeric argument of the routine as an array of type (a converted
// temporary goes into keep).
KWO_VARIABLE *array_arg(KWO_VARIABLE *v, int type, op::TmpVar &keep) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if (v->value.arr->n_elts > INT32_MAX) KWO_MessageVE_NOMEMINT64(v, MSG_LONGJMP);
  return keep.hold(v, KWO_VarTypeConvert(v, type));
}

KWO_VARIABLE *compute_mesh_normals(int argc, KWO_VARIABLE *argv[]) {
  KWO_VARIABLE *verts = argv[0];
  op::TmpVar fkeep, ckeep;
  if (!(verts->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(verts, MSG_LONGJMP);
  if (verts->value.arr->n_elts > INT32_MAX) KWO_MessageVE_NOMEMINT64(verts, MSG_LONGJMP);
  if (verts->value.arr->n_dim < 2 || verts->value.arr->dim[0] != 3)
    KWO_Message(KWO_M_GR2_BAD2DIMS, MSG_LONGJMP, KWO_VarName(verts), "3", "N...");
  KWO_VARIABLE *fv = array_arg(verts, TYP_FLOAT, fkeep);
  const int64_t n = fv->value.arr->n_elts / 3;
  const int32_t *conn = nullptr;
  int64_t len = 0;
  if (argc > 1) {
    KWO_VARIABLE *cv = array_arg(argv[1], TYP_LONG, ckeep);
    conn = reinterpret_cast<const int32_t *>(cv->value.arr->data);
    len = cv->value.arr->n_elts;
    KWO_MEMINT npolys = 0;
    // The stop walk leaves the list alone, so the caller's array may be walked.
    if (!KWO_GrPolyMakeConnArrValid(const_cast<KWO_LONG *>(conn), len, n, &npolys, 1))
      KWO_Message(KWO_M_GR2_BADCONNECT, MSG_LONGJMP | KWO_MSG_ATTR_NOPRINT, "unable to compute normals");
  }
  KWO_VARIABLE *res = nullptr;
  const KWO_MEMINT dims[2] = {3, n};
  auto *out = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &res));
  op::TmpVar rkeep;
  rkeep.hold(nullptr, res);
  const float *v = reinterpret_cast<const float *>(fv->value.arr->data);
  const int threads = pool_threads(n);
  igMeshVertexNormals(v, n, conn, len, out, threads);
  igMeshUnitNormals(out, n, threads);
  return rkeep.release();
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(compute_mesh_normals), "COMPUTE_MESH_NORMALS", 1, 2, 0, nullptr},
};

}  // namespace

extern "C" void igMeshVertexNormals(const float *v, int64_t n, const int32_t *conn, int64_t len, float *out,
                                    int threads) {
  if (!v || n <= 0) return;
  if (!conn || threads <= 1) {
    KWO_DSComputePolyNormals(v, n, conn, len, out, nullptr);
    return;
  }
  for (int64_t i = 0; i < 3 * n; ++i) out[i] = 0;
  const std::vector<int64_t> starts = entry_starts(conn, len, n);
  const int64_t np = static_cast<int64_t>(starts.size());
  std::vector<float> facets(static_cast<size_t>(3 * np));
  auto fw = split<FacetWork>(np, threads, [&](FacetWork &w, int64_t a, int64_t b) {
    w = {v, conn, starts.data(), facets.data(), a, b};
  });
  run_blocks(facet_work, fw);
  // The polygons around each vertex, in list order (a vertex named twice in
  // one polygon takes its normal twice, as the one-thread sum does).
  std::vector<int64_t> offsets(static_cast<size_t>(n + 1), 0);
  for (int64_t q = 0; q < np; ++q)
    for (int64_t j = 1; j <= conn[starts[q]]; ++j) ++offsets[conn[starts[q] + j] + 1];
  for (int64_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  std::vector<int64_t> fill(offsets.begin(), offsets.end() - 1), polys(static_cast<size_t>(offsets[n]));
  for (int64_t q = 0; q < np; ++q)
    for (int64_t j = 1; j <= conn[starts[q]]; ++j) polys[fill[conn[starts[q] + j]]++] = q;
  auto sw = split<SumWork>(n, threads, [&](SumWork &w, int64_t a, int64_t b) {
    w = {offsets.data(), polys.data(), facets.data(), out, a, b};
  });
  run_blocks(sum_work, sw);
}

extern "C" void igMeshUnitNormals(float *normals, int64_t n, int threads) {
  auto uw = split<UnitWork>(n, threads, [&](UnitWork &w, int64_t a, int64_t b) { w = {normals, a, b}; });
  run_blocks(unit_work, uw);
}

void op_normals_init() {
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
