// Mesh measures and checks: MESH_NUMTRIANGLES, MESH_ISSOLID,
// MESH_SURFACEAREA, MESH_VOLUME and TETRA_VOLUME. Polygons are measured as
// the fan triangles of their connectivity list; sums are kept in single
// precision in list order.
#include <cmath>
#include <cstring>

#include "geometry/conn.h"
#include "geometry/geometry_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

struct V3 {
  float x, y, z;
};
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The products are widened to double before they are summed, so the ratios formed in bary() keep
// more digits than dot() would give them.
inline double ddot(V3 a, V3 b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

// Vertices as FLOAT (N = elements / 3), per-vertex weights as BYTE or FLOAT.
struct Mesh {
  // Borrowed pointers: v and the weights point into the caller's variables or into copies held by
  // the guards in Args, so a Mesh must not be used after those are gone.
  const float *v = nullptr;
  // Whole vertices only: 10 elements give n = 3 and the tenth value is ignored.
  KWO_MEMINT n = 0;
  const UCHAR *aux_b = nullptr;
  const float *aux_f = nullptr;
  V3 at(KWO_LONG i) const { return {v[3 * i], v[3 * i + 1], v[3 * i + 2]}; }
  // at() and aux() do no range check, so each index has to pass here first.
  bool ok(KWO_LONG i) const { return i >= 0 && i < n; }
  bool has_aux() const { return aux_b || aux_f; }
  // Call only when has_aux() holds; with neither pointer set this would read through a null aux_f.
  double aux(KWO_LONG i) const { return aux_b ? static_cast<double>(aux_b[i]) : static_cast<double>(aux_f[i]); }
};

// ((E - P0) . (G - P0)) / |E - P0|^2, 0 for a zero length.
inline double bary(V3 e, V3 p0, V3 g) {
  const V3 d = sub(e, p0);
  const double l2 = ddot(d, d);
  // The fraction of the way from P0 to E at which G projects onto that edge. With P0 = (0,0,0), E
  // = (3,0,0) and G = (1,1,0) it is 3 / 9 = 1/3.
  return l2 == 0 ? 0.0 : ddot(d, sub(g, p0)) / l2;
}

// Inputs of one call. The guards hold converted copies that m and list point into, so an Args must
// stay in scope until the sums are done.
struct Args {
  TmpGuard verts, conn, aux;
  Mesh m;
  const KWO_LONG *list = nullptr;
  KWO_MEMINT count = 0;
};

void read_verts(KWO_VARIABLE *v, Args &a) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_FLOAT);
  // Only a newly made copy goes to the guard; when no conversion was needed, c is the caller's own
  // variable and must stay out of it.
  if (c != v) a.verts.v = c;
  a.m.v = reinterpret_cast<const float *>(c->value.arr->data);
  a.m.n = c->value.arr->n_elts / 3;
}

void read_list(KWO_VARIABLE *v, Args &a) {
  KWO_VARIABLE *c = conn_arg(v);
  if (c != v) a.conn.v = c;
  a.list = reinterpret_cast<const KWO_LONG *>(c->value.arr->data);
  a.count = c->value.arr->n_elts;
}

// Has to follow read_verts(), because the length test compares with m.n. A null argument leaves
// both weight pointers null, which has_aux() reports as unweighted.
void read_aux(KWO_VARIABLE *v, Args &a) {
  if (!v) return;
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  // BYTE weights are read in place; any other type becomes FLOAT, so aux() has just two cases to
  // handle.
  KWO_VARIABLE *c = v->type == TYP_BYTE ? v : KWO_VarTypeConvert(v, TYP_FLOAT);
  if (c != v) a.aux.v = c;
  // Surplus weights are accepted, too few are an error. The guard is set beforehand, so it already
  // holds the copy if this message leaves the function.
  if (c->value.arr->n_elts < a.m.n) KWO_Message(KWO_M_CLIP_BADAUXDATA, MSG_LONGJMP);
  if (c->type == TYP_BYTE) a.m.aux_b = c->value.arr->data;
  else a.m.aux_f = reinterpret_cast<const float *>(c->value.arr->data);
}

void store_moment(KWO_VARIABLE *to, const float mom[3]) {
  if (!to) return;
  KWO_VARIABLE *t = nullptr;
  auto *d = reinterpret_cast<float *>(KWO_MakeTempVector(TYP_FLOAT, 3, KWO_ARR_INI_NOP, &t));
  std::memcpy(d, mom, 3 * sizeof(float));
  KWO_VarCopy(t, to);
}

struct MeasureKw {
  int free_required;
  KWO_VARIABLE *auxdata;
  KWO_VARIABLE *moment;
};
// Values are stored by field offset, so an entry and its MeasureKw field must be changed together.
KWO_KWDEF g_measure_kw[] = {
    {"AUXDATA", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(MeasureKw, auxdata)},
    {"MOMENT", 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(MeasureKw, moment)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct VolumeKw {
  int free_required;
  KWO_LONG is_signed;
};
KWO_KWDEF g_volume_kw[] = {{"SIGNED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(VolumeKw, is_signed)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};

// Area (mode bit 0 clear) or volume (set); bit 1: absolute values at the end.
KWO_VARIABLE *mesh_measure(KWO_VARIABLE **pargs, int mode, KWO_VARIABLE *moment, KWO_VARIABLE *auxv) {
  Args a;
  read_verts(pargs[0], a);
  read_list(pargs[1], a);
  read_aux(auxv, a);
  const Mesh &m = a.m;
  const bool want_moment = moment != nullptr;
  float total = 0, mom[3] = {0, 0, 0};
  // Only a volume depends on closedness. For an area the closedness test's
  // walks are still made (a bad list is reported once per walk), without
  // sorting the edges.
  bool closed = false;
  if (mode & 1) {
    // An open mesh skips both loops below and returns a volume of 0.
    closed = mesh_is_closed(a.list, a.count);
  } else {
    const KWO_MEMINT t = conn_count(a.list, a.count);
    // An odd count cannot be closed: with every edge shared by two triangles, 3t edge sides must
    // pair up, so t is even (a tetrahedron has 4 triangles and 6 edges). The count itself is not
    // used here.
    if (t > 0 && t % 2 == 0) conn_count(a.list, a.count);
  }
  if (!(mode & 1)) {
    conn_walk(a.list, a.count, [&](KWO_LONG ia, KWO_LONG ib, KWO_LONG ic) {
      if (!m.ok(ia) || !m.ok(ib) || !m.ok(ic)) return true;
      const V3 A = m.at(ia), B = m.at(ib), C = m.at(ic);
      // The length of this cross product is twice the area. Legs of 3 and 4 at a right angle give
      // sq = 144, so w = 12 * 0.5 = 6.
      const V3 cr = cross(sub(C, B), sub(A, B));
      const float sq = dot(cr, cr);
      float w = 0;
      // A degenerate triangle, or one with a NaN coordinate, fails the test above and keeps w = 0.
      if (sq > 0) w = static_cast<float>(std::sqrt(static_cast<double>(sq)) * 0.5);
      if (m.has_aux() || want_moment) {
        const V3 G = {(A.x + B.x + C.x) / 3.0f, (A.y + B.y + C.y) / 3.0f, (A.z + B.z + C.z) / 3.0f};
        if (m.has_aux()) {
          const double s = bary(B, A, G), t = bary(C, A, G), u = 1.0 - s - t;
          // w turns from plain area into area times the weight interpolated at G. This comes
          // before the moment, so the moment is weighted too.
          w = static_cast<float>(w * (u * m.aux(ia) + s * m.aux(ib) + t * m.aux(ic)));
        }
        if (want_moment) {
          // The moment sums centroid times area and is not divided by the total; a caller who
          // wants the centre has to do that.
          mom[0] += G.x * w;
          mom[1] += G.y * w;
          mom[2] += G.z * w;
        }
      }
      total += w;
      return true;
    });
  } else if (closed) {
    conn_walk(a.list, a.count, [&](KWO_LONG ia, KWO_LONG ib, KWO_LONG ic) {
      if (!m.ok(ia) || !m.ok(ib) || !m.ok(ic)) return true;
      // Six times the signed volume of the tetrahedron from the origin to the triangle. Unit
      // points on the x, y and z axes give tp = 1, hence 1/6. Parts outside a closed, consistently
      // oriented surface cancel in the sum, so the signs must survive until the end.
      const float tp = dot(cross(m.at(ia), m.at(ib)), m.at(ic));
      total += static_cast<float>(static_cast<double>(tp) / 6.0);
      return true;
    });
  }
  // Applied to the finished sums, not per triangle, so cancellation has already taken place.
  // Moment components lose their sign as well: -2 is returned as 2.
  if (mode & 2) {
    total = std::fabs(total);
    for (float &v : mom) v = std::fabs(v);
  }
  store_moment(moment, mom);
  return KWO_GettmpFloat(total);
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_mesh_numtriangles(int, KWO_VARIABLE *argv[], char *) {
  Args a;
  read_list(argv[0], a);
  const KWO_MEMINT t = conn_count(a.list, a.count);
  return KWO_GettmpLong(static_cast<KWO_LONG>(t));
}

extern "C" KWO_VARIABLE *KWO_mesh_issolid(int, KWO_VARIABLE *argv[], char *) {
  Args a;
  read_list(argv[0], a);
  return KWO_GettmpLong(mesh_is_closed(a.list, a.count));
}

extern "C" KWO_VARIABLE *KWO_mesh_surfacearea(int argc, KWO_VARIABLE *argv[], char *argk) {
  MeasureKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_measure_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  // Mode 2 is an area with absolute results.
  return mesh_measure(pargs, 2, kw.moment, kw.auxdata);
}

extern "C" KWO_VARIABLE *KWO_mesh_volume(int argc, KWO_VARIABLE *argv[], char *argk) {
  VolumeKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_volume_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  // Both modes have bit 0 set for a volume; without SIGNED, bit 1 is added to drop the sign that
  // the triangle orientation gives.
  return mesh_measure(pargs, kw.is_signed ? 1 : 3, nullptr, nullptr);
}

extern "C" KWO_VARIABLE *KWO_tetra_volume(int argc, KWO_VARIABLE *argv[], char *argk) {
  MeasureKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_measure_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  Args a;
  read_verts(pargs[0], a);
  read_list(pargs[1], a);
  read_aux(kw.auxdata, a);
  const Mesh &m = a.m;
  float total = 0, mom[3] = {0, 0, 0};
  // The list is read as bare groups of four indices with no leading counts; leftovers are ignored,
  // so 10 entries make two tetrahedra.
  for (KWO_MEMINT g = 0; g + 4 <= a.count; g += 4) {
    const KWO_LONG *q = a.list + g;
    if (!m.ok(q[0]) || !m.ok(q[1]) || !m.ok(q[2]) || !m.ok(q[3])) {
      // Reported once for each bad tetrahedron, and the sum goes on with the next one.
      KWO_Message(KWO_M_CLIP_BADTETRA, MSG_RET);
      continue;
    }
    const V3 P0 = m.at(q[0]), P1 = m.at(q[1]), P2 = m.at(q[2]), P3 = m.at(q[3]);
    const float det = dot(sub(P2, P3), cross(sub(P0, P3), sub(P1, P3)));
    // The triple product of the edges from P3 is six times the volume: a corner with unit edges
    // gives 1/6. The absolute value is taken per tetrahedron, so vertex order does not matter and
    // mixed orientations do not cancel.
    float v = static_cast<float>(std::fabs(static_cast<double>(det) / 6.0));
    if (m.has_aux() || kw.moment) {
      const V3 G = {(P0.x + P1.x + P2.x + P3.x) * 0.25f, (P0.y + P1.y + P2.y + P3.y) * 0.25f,
                    (P0.z + P1.z + P2.z + P3.z) * 0.25f};
      if (m.has_aux()) {
        // Weights are measured along the three edges from P0, and P0 itself gets the remainder u.
        const double r = bary(P1, P0, G), s = bary(P2, P0, G), t = bary(P3, P0, G), u = 1.0 - r - s - t;
        v = static_cast<float>(v * (u * m.aux(q[0]) + r * m.aux(q[1]) + s * m.aux(q[2]) + t * m.aux(q[3])));
      }
      if (kw.moment) {
        mom[0] += G.x * v;
        mom[1] += G.y * v;
        mom[2] += G.z * v;
      }
    }
    total += v;
  }
  store_moment(kw.moment, mom);
  return KWO_GettmpFloat(total);
}
