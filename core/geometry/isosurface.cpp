// ISOSURFACE: the surface where a scalar field takes one value, as a
// triangle mesh. A regular grid is cut into five tetrahedra per cell
// (alternating with the cell's parity so that face diagonals match); a
// tetrahedral mesh is used as given. Each tetrahedron contributes up to two
// triangles from its case table; points with exactly equal coordinates are
// one vertex (found through a hash on the coordinates, -0.0 equal to 0.0,
// NaN never equal), numbered in the order of creation.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_int.h"
#include "geometry/progress.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

// Bits 0, 1 and 2 of a corner number are its x, y and z steps, as iso_main numbers them. The last
// row of each set is the central tetrahedron, whose edges are the face diagonals: on the face
// between two x neighbours one cell uses 1-7 and the other, in its own numbering, 0-6.
const int kCube[2][5][4] = {{{0, 1, 2, 4}, {4, 7, 5, 1}, {1, 3, 2, 7}, {2, 6, 4, 7}, {1, 2, 4, 7}},
                            {{0, 1, 3, 5}, {3, 6, 5, 7}, {0, 5, 6, 4}, {6, 0, 2, 3}, {6, 5, 0, 3}}};
// Edges 01, 02, 03, 12, 13, 23 as local vertex pairs.
const int kEdge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// The values index kEdge, so both orders must stay the same. IvTet also adds 4 to this index to
// form the slots of its edge points.
enum { E01, E02, E03, E12, E13, E23 };
// Triangles of each case as edges; -1 ends a row.
const int kCase[16][7] = {{-1},
                          {E01, E02, E03, -1},
                          {E13, E12, E01, -1},
                          {E02, E03, E13, E02, E13, E12, -1},
                          {E12, E23, E02, -1},
                          {E01, E23, E03, E01, E12, E23, -1},
                          {E13, E02, E01, E13, E23, E02, -1},
                          {E13, E23, E03, -1},
                          {E03, E23, E13, -1},
                          {E01, E23, E13, E01, E02, E23, -1},
                          {E03, E12, E01, E03, E23, E12, -1},
                          {E02, E23, E12, -1},
                          {E02, E13, E03, E02, E12, E13, -1},
                          {E01, E12, E13, -1},
                          {E03, E02, E01, -1},
                          {-1}};

// Element i of simple-typed data as a double (unsupported types read 0).
double value_at(const UCHAR *d, int type, KWO_MEMINT i) {
  switch (type) {
    case TYP_BYTE: return d[i];
    case TYP_INT: return reinterpret_cast<const KWO_INT *>(d)[i];
    case TYP_UINT: return reinterpret_cast<const KWO_UINT *>(d)[i];
    case TYP_LONG: return reinterpret_cast<const KWO_LONG *>(d)[i];
    case TYP_ULONG: return reinterpret_cast<const KWO_ULONG *>(d)[i];
    case TYP_LONG64: return static_cast<double>(reinterpret_cast<const KWO_LONG64 *>(d)[i]);
    case TYP_ULONG64: return static_cast<double>(reinterpret_cast<const KWO_ULONG64 *>(d)[i]);
    case TYP_FLOAT: return reinterpret_cast<const float *>(d)[i];
    case TYP_DOUBLE: return reinterpret_cast<const double *>(d)[i];
    default: return 0;
  }
}

// Stores d into element i of an array of the type: integers rounded half
// away from zero and kept to the type's width, FLOAT rounded, DOUBLE as is.
void store_value(UCHAR *out, int type, KWO_MEMINT i, double d) {
  if (type == TYP_FLOAT) {
    reinterpret_cast<float *>(out)[i] = static_cast<float>(d);
    return;
  }
  if (type == TYP_DOUBLE) {
    reinterpret_cast<double *>(out)[i] = d;
    return;
  }
  // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. Narrower types then keep the low
  // bits, so 300 stored as BYTE gives 44. NaN fails the range comparisons and takes the
  // out-of-range pattern, whose low 32 bits are 0.
  const double r = std::trunc(d >= 0 ? d + 0.5 : d - 0.5);
  uint64_t u;
  if (type == TYP_ULONG64 && r >= 9223372036854775808.0) u = r < 18446744073709551616.0 ? static_cast<uint64_t>(r) : 0;
  else if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) u = static_cast<uint64_t>(static_cast<int64_t>(r));
  else u = 0x8000000000000000ull;  // what the hardware gives for out-of-range values
  switch (type) {
    case TYP_BYTE: out[i] = static_cast<UCHAR>(u); break;
    case TYP_INT: case TYP_UINT: reinterpret_cast<uint16_t *>(out)[i] = static_cast<uint16_t>(u); break;
    case TYP_LONG: case TYP_ULONG: reinterpret_cast<uint32_t *>(out)[i] = static_cast<uint32_t>(u); break;
    default: reinterpret_cast<uint64_t *>(out)[i] = u; break;
  }
}

// Compares bit patterns, which matches float equality once fbits has merged the two zeros. NaN is
// the exception, and vertex() keeps such points out of the map.
struct PointKey {
  uint32_t x, y, z;
  bool operator==(const PointKey &o) const { return x == o.x && y == o.y && z == o.z; }
};
// Folds high bits down between the multiplications so that all three coordinates affect the
// result. A collision only costs time, since PointKey compares the full coordinates.
struct PointHash {
  size_t operator()(const PointKey &k) const {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};
inline uint32_t fbits(float f) {
  if (f == 0.0f) f = 0.0f;  // -0.0 is the same point as 0.0
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The output under construction.
struct IsoBuild {
  std::vector<float> verts;
  std::vector<KWO_LONG> conn;
  std::vector<UCHAR> aux_out;
  // Scratch rows of aux_k doubles. iso_main sizes it for six rows, the largest number of edge
  // points a row of kCase holds.
  std::vector<double> aux_work;
  std::unordered_map<PointKey, KWO_LONG, PointHash> where;
  // data, aux and geom point into arrays owned by the arguments or by iso_main's temporaries, so
  // those must outlive the build.
  const UCHAR *data = nullptr;
  int data_type = 0;
  const UCHAR *aux = nullptr;
  int aux_type = 0, aux_k = 0;
  KWO_MEMINT aux_esz = 0;
  KWO_MEMINT nx = 0, nxy = 0;
  const float *geom = nullptr;  // tetrahedral mode

  KWO_LONG vertex_count() const { return static_cast<KWO_LONG>(verts.size() / 3); }

  // Without geom a grid sample's position is its index triple. With nx = 4 and nxy = 12, sample 17
  // lies at x = 1, y = 1, z = 1. nx and nxy must be set in this mode because they are divisors.
  void position(KWO_MEMINT v, float p[3]) const {
    if (geom) {
      p[0] = geom[3 * v];
      p[1] = geom[3 * v + 1];
      p[2] = geom[3 * v + 2];
    } else {
      p[2] = static_cast<float>(v / nxy);
      p[1] = static_cast<float>((v % nxy) / nx);
      p[0] = static_cast<float>(v % nx);
    }
  }

  // The vertex at p, made (with the point's auxiliary values from aux_work
  // row j) when no vertex has exactly that position.
  KWO_LONG vertex(const float p[3], int j) {
    const bool nan = std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
    const PointKey k{fbits(p[0]), fbits(p[1]), fbits(p[2])};
    if (!nan) {
      auto it = where.find(k);
      // A vertex found again keeps the auxiliary values it was created with; row j is ignored.
      if (it != where.end()) return it->second;
    }
    const KWO_LONG idx = vertex_count();
    if (idx == INT32_MAX) KWO_Message(KWO_M_POLYFILLV_OVERFLOW, MSG_LONGJMP);
    verts.insert(verts.end(), p, p + 3);
    if (!nan) where.emplace(k, idx);
    if (aux_k) {
      // Each new vertex appends exactly aux_k values, so the values of vertex i start at byte i *
      // aux_k * aux_esz and aux_out can be copied out as one block.
      const size_t at = aux_out.size();
      aux_out.resize(at + static_cast<size_t>(aux_k * aux_esz));
      for (int i = 0; i < aux_k; i++)
        store_value(aux_out.data() + at, aux_type, i, aux_work[static_cast<size_t>(aux_k * j + i)]);
    }
    return idx;
  }

  // Adds the isosurface triangles of one tetrahedron. Corners at or above the level set bits of
  // cs, kCase names the edges to cut, and vertex() turns the cut points into shared indices.
  void tetra(const KWO_MEMINT iv[4], double w) {
    double val[4];
    const bool floating = data_type == TYP_FLOAT || data_type == TYP_DOUBLE;
    for (int k = 0; k < 4; k++) {
      val[k] = value_at(data, data_type, iv[k]);
      if (floating && !std::isfinite(val[k])) return;
    }
    int cs = 0, above = 0, equal = 0;
    for (int k = 0; k < 4; k++) {
      if (val[k] > w) above++;
      else if (val[k] == w) equal++;
      // A sample equal to the level counts as above. A face lying exactly on the level is
      // therefore drawn by the tetrahedron whose fourth corner is below, and not by one whose
      // fourth corner is above, where cs is 15 and the row is empty.
      if (val[k] >= w) cs |= 1 << k;
    }
    if ((above == 2 && equal == 2) || (above == 3 && equal == 1)) return;
    const int *row = kCase[cs];
    int np = 0;
    while (row[np] >= 0) np++;
    if (np == 0) return;
    float pts[6][3];
    for (int j = 0; j < np; j++) {
      const int a = kEdge[row[j]][0], b = kEdge[row[j]][1];
      const double va = val[a], vb = val[b];
      // The edges in kCase join a corner at or above the level to one below, so t lies between 0
      // and 1. Values 5 and 1 with level 3 give (3 - 5) / (1 - 5) = 0.5.
      const double t = va == vb ? 0.0 : (w - va) / (vb - va);
      float pa[3], pb[3];
      position(iv[a], pa);
      position(iv[b], pb);
      for (int c = 0; c < 3; c++)
        pts[j][c] = static_cast<float>(static_cast<double>(pa[c]) + static_cast<double>(pb[c] - pa[c]) * t);
      for (int i = 0; i < aux_k; i++) {
        const double A = value_at(aux, aux_type, aux_k * iv[a] + i), B = value_at(aux, aux_type, aux_k * iv[b] + i);
        aux_work[static_cast<size_t>(aux_k * j + i)] = A + (B - A) * t;
      }
    }
    for (int q = 0; q < np; q += 3) {
      KWO_LONG id[3];
      // Vertices are made before the triangle is tested, so those of a withdrawn triangle stay in
      // verts and count in the output.
      for (int j = 0; j < 3; j++) id[j] = vertex(pts[q + j], q + j);
      if (id[0] == id[1] || id[1] == id[2] || id[0] == id[2]) continue;  // only touches: withdrawn
      conn.insert(conn.end(), {3, id[0], id[1], id[2]});
      if (conn.size() >= (static_cast<size_t>(1) << 31)) KWO_Message(KWO_M_POLYFILLV_OVERFLOW, MSG_LONGJMP);
    }
  }
};

// Progress reports with the extraction's threshold rule.
struct Progress : ProgressCall {
  // step is the amount of work between reports and s the next threshold. For 1000 cells and 5
  // percent step is 50, and at s = 50 pct_now gives 5. s starts at 0, so the first check already
  // reports.
  float step = 0, s = 0;

  int pct_now() const {
    const float q = step > 0 ? (s / step) * static_cast<float>(percent) + 0.5f : 100.0f;
    return q < 2147483647.0f ? static_cast<int>(q) : 100;
  }

  // After a unit of work; false when cancelled.
  bool check(KWO_LONG64 counter) {
    // The function and the method share s. When both are set, a report by the function moves the
    // threshold before the method is tested.
    if (fn && static_cast<float>(counter) >= s) {
      const int p = pct_now();
      s += step;
      if (call(false, p, true) == 0) return false;
    }
    if (has_method && static_cast<float>(counter) >= s) {
      const int p = pct_now();
      s += step;
      if (call(true, p, true) == 0) return false;
    }
    return true;
  }
};

// ---- interval volumes: the part of a tetrahedron between two levels ----

// The vertex at p with auxiliary values interpolated from input vertex va to vb.
KWO_LONG add_vertex(IsoBuild &b, const float p[3], KWO_MEMINT va, KWO_MEMINT vb, double t) {
  // Uses row 0 of aux_work, which vertex() reads straight away. For an input corner the callers
  // pass va equal to vb with t = 0, which yields that corner's own values.
  for (int i = 0; i < b.aux_k; i++) {
    const double A = value_at(b.aux, b.aux_type, b.aux_k * va + i), B = value_at(b.aux, b.aux_type, b.aux_k * vb + i);
    b.aux_work[static_cast<size_t>(i)] = A + (B - A) * t;
  }
  return b.vertex(p, 0);
}

// Point on the edge from position A to B at parameter t.
void edge_point(const float A[3], const float B[3], double t, float out[3]) {
  for (int c = 0; c < 3; c++) out[c] = static_cast<float>(static_cast<double>(A[c]) + static_cast<double>(B[c] - A[c]) * t);
}

// A corner of the output solid. slot is 0 to 3 for an inside corner and 4 plus the edge index
// otherwise. kind is 0 for such a corner, 1 for a cut between inside and below, 2 between inside
// and above, and 3 on an edge that spans both levels. side is 1 for a cut at hi.
struct IvPoint {
  double t;
  float p[3];
  int rel, side, slot, kind;
  // far is the input index of the edge end outside the interval on the side of this point's level;
  // for a corner it is the corner itself. ea and eb are input indices, while inside, lp and lq are
  // local corner numbers.
  KWO_MEMINT far, ea, eb;
  int inside, lp, lq;
  KWO_LONG out;  // output vertex index once added
};

// Key order (far, rel, side); ext adds the other edge end's index.
bool smaller(const IvPoint &a, const IvPoint &b, bool ext = false) {
  // The key uses input indices and edge geometry, not local numbering. Tetrahedra that share a
  // face therefore rank its points alike and choose the same diagonal there.
  if (a.far != b.far) return a.far < b.far;
  if (a.rel != b.rel) return a.rel < b.rel;
  if (a.side != b.side) return a.side < b.side;
  if (!ext) return false;
  const KWO_MEMINT oa = a.far == a.ea ? a.eb : a.ea, ob = b.far == b.ea ? b.eb : b.ea;
  return oa < ob;
}

// Sorts edges into axis directions (0 to 2), face diagonals with both coordinates rising together
// (3 to 5), opposed ones (6 to 8) and the rest (9). Exchanging A and B gives the same class:
// (0,0,0)-(1,1,0) is 3 both ways, (1,0,0)-(0,1,0) is 6.
int edge_relation(const float A[3], const float B[3]) {
  bool eq[3], gt[3], lt[3];
  for (int c = 0; c < 3; c++) {
    eq[c] = A[c] == B[c];
    gt[c] = B[c] > A[c];
    lt[c] = B[c] < A[c];
  }
  if (!eq[0] && eq[1] && eq[2]) return 0;
  if (eq[0] && !eq[1] && eq[2]) return 1;
  if (eq[0] && eq[1] && !eq[2]) return 2;
  if (eq[2] && ((gt[0] && gt[1]) || (lt[0] && lt[1]))) return 3;
  if (eq[1] && ((gt[0] && gt[2]) || (lt[0] && lt[2]))) return 4;
  if (eq[0] && ((gt[1] && gt[2]) || (lt[1] && lt[2]))) return 5;
  if (eq[2] && ((gt[0] && lt[1]) || (lt[0] && gt[1]))) return 6;
  if (eq[1] && ((gt[0] && lt[2]) || (lt[0] && gt[2]))) return 7;
  if (eq[0] && ((gt[1] && lt[2]) || (lt[1] && gt[2]))) return 8;
  return 9;
}

// Cuts one tetrahedron to the part between lo and hi. build_points fills pts and mask, then one
// shape method splits the solid into tetrahedra through tet(). The shape methods hold pointers
// into pts, so it must not grow after build_points.
struct IvTet {
  IsoBuild &b;
  const KWO_MEMINT *iv;
  double val[4], lo, hi;
  int cls[4];  // 0 below, 1 inside, 2 above
  std::vector<IvPoint> pts;
  int mask = 0;

  void build_points() {
    float pos[4][3];
    for (int k = 0; k < 4; k++) b.position(iv[k], pos[k]);
    // Inside corners go in first, so pts[0] and pts[1] are the corners the crystal methods rely
    // on. Edge points follow in kEdge order.
    for (int k = 0; k < 4; k++)
      if (cls[k] == 1) {
        IvPoint q{0, {pos[k][0], pos[k][1], pos[k][2]}, 9, 0, k, 0, iv[k], iv[k], iv[k], 0, 0, 0, -1};
        pts.push_back(q);
        mask |= 1 << k;
      }
    for (int e = 0; e < 6; e++) {
      const int a = kEdge[e][0], c = kEdge[e][1];
      if (cls[a] == cls[c]) continue;
      const int rel = edge_relation(pos[a], pos[c]);
      auto make = [&](double level, int side, int kind, KWO_MEMINT far, int inside) {
        IvPoint q{};
        // The two ends have different classes, so their values differ and the divisor is not zero.
        q.t = (level - val[a]) / (val[c] - val[a]);
        edge_point(pos[a], pos[c], q.t, q.p);
        q.rel = rel;
        q.side = side;
        q.slot = 4 + e;
        q.kind = kind;
        q.far = far;
        q.ea = iv[a];
        q.eb = iv[c];
        q.inside = inside;
        q.lp = a;
        q.lq = c;
        q.out = -1;
        pts.push_back(q);
      };
      // An edge from below to above is cut twice, lo first. Values 0 and 10 with levels 2 and 6
      // give t = 0.2 and 0.6. cube(), crystal121() and the maskless prism depend on this order.
      if (cls[a] != 1 && cls[c] != 1) {
        const int bl = cls[a] == 0 ? a : c, ab = cls[a] == 0 ? c : a;
        make(lo, 0, 3, iv[bl], 0);
        make(hi, 1, 3, iv[ab], 0);
      } else {
        const int in = cls[a] == 1 ? a : c, outv = cls[a] == 1 ? c : a;
        if (cls[outv] == 0) make(lo, 0, 1, iv[outv], in);
        else make(hi, 1, 2, iv[outv], in);
      }
    }
  }

  KWO_LONG add(IvPoint &q) {
    // out remembers the index, so a point used by several tetrahedra is added once. Different
    // points with equal coordinates can still receive the same index from vertex().
    if (q.out < 0) q.out = add_vertex(b, q.p, q.ea, q.eb, q.t);
    return q.out;
  }
  // Called before the tetrahedra are formed, so that vertices are numbered in pts order and not in
  // the order the splitting tables use them.
  void add_all() {
    for (auto &q : pts) add(q);
  }

  // Appends the tetrahedron of four points, withdrawn when flat.
  void tet(IvPoint &a, IvPoint &c, IvPoint &d, IvPoint &e) {
    const KWO_LONG id[4] = {add(a), add(c), add(d), add(e)};
    for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++)
        if (id[i] == id[j]) return;
    // These pointers are taken after all four points are added, because adding can reallocate
    // b.verts.
    const float *A = &b.verts[3 * static_cast<size_t>(id[0])], *B = &b.verts[3 * static_cast<size_t>(id[1])],
                *C = &b.verts[3 * static_cast<size_t>(id[2])], *D = &b.verts[3 * static_cast<size_t>(id[3])];
    const float ux = C[0] - B[0], uy = C[1] - B[1], uz = C[2] - B[2];
    const float vx = A[0] - B[0], vy = A[1] - B[1], vz = A[2] - B[2];
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // Evaluates the plane through A, B and C at D. Exactly zero means four coplanar points; the
    // sign is not used, so no particular orientation is given to the output.
    const float sv = (ny * D[1] + nx * D[0] + nz * D[2]) + (((0 - nx * B[0]) - ny * B[1]) - nz * B[2]);
    if (sv == 0) return;
    b.conn.insert(b.conn.end(), id, id + 4);
  }

  IvPoint *by_slot(int slot) {
    for (auto &q : pts)
      if (q.slot == slot) return &q;
    return nullptr;
  }

  void prism() {
    if (pts.size() != 6) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Prism does not have 6 verts.");
      return;
    }
    // Rows are indexed by the mask of inside corners and hold slots; row 0 holds pts positions
    // instead. p[0..2] is one triangular end and p[3..5] the other, with p[k] joined to p[k + 3].
    // Mask 3 pairs the cuts around corner 0 (5, 6, 0) with those around corner 1 (7, 8, 1).
    static const int kCorner[16][6] = {{0, 2, 4, 1, 3, 5}, {-1}, {-1}, {5, 6, 0, 7, 8, 1}, {-1}, {0, 6, 4, 2, 9, 7},
                                       {4, 8, 1, 5, 9, 2}, {0, 1, 2, 6, 8, 9}, {-1}, {0, 4, 5, 3, 8, 9},
                                       {4, 1, 7, 6, 3, 9}, {0, 3, 1, 5, 9, 7}, {5, 7, 2, 6, 8, 3}, {2, 3, 0, 7, 8, 4},
                                       {2, 1, 3, 5, 4, 6}, {-1}};
    if (kCorner[mask][0] < 0) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Prism has invalid mask.");
      return;
    }
    IvPoint *p[6];
    for (int k = 0; k < 6; k++) {
      p[k] = mask == 0 ? &pts[static_cast<size_t>(kCorner[0][k])] : by_slot(kCorner[mask][k]);
      if (!p[k]) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "Prism remap error.");
        return;
      }
    }
    // Each bit picks the diagonal of one side face, the one through the face's smallest corner: 4
    // stands for 0-4 instead of 1-3, 2 for 1-5 and 1 for 2-3. With 0 or 7 the diagonals run round
    // the prism in a cycle, which cannot be split into tetrahedra without an extra point.
    auto config = [&](bool ext) {
      auto lt = [ext](const IvPoint *a, const IvPoint *c) { return smaller(*a, *c, ext); };
      int o = 0;
      if ((lt(p[0], p[1]) && lt(p[0], p[3])) || (lt(p[4], p[1]) && lt(p[4], p[3]))) o |= 4;
      if ((lt(p[1], p[2]) && lt(p[1], p[4])) || (lt(p[5], p[2]) && lt(p[5], p[4]))) o |= 2;
      if ((lt(p[2], p[0]) && lt(p[2], p[5])) || (lt(p[3], p[0]) && lt(p[3], p[5]))) o |= 1;
      return o;
    };
    int o = config(false);
    // Equal keys (points sharing a far vertex, no axis relation) leave no
    // legal configuration: the other edge ends break the tie, the same way
    // in neighbouring tetrahedra.
    if (o == 0 || o == 7) o = config(true);
    if (o == 0 || o == 7) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Illegal remapped prism case detected.");
      return;
    }
    add_all();
    for (const auto &t : kPrismSplit[o]) tet(*p[t[0]], *p[t[1]], *p[t[2]], *p[t[3]]);
  }

  // Two tetrahedra over the quadrilateral q[0..3] (cyclic) from its smallest
  // corner m to the apex.
  void quad(IvPoint *q[4], int m, IvPoint &apex) {
    // Both tetrahedra share the diagonal from M to the opposite corner. Starting at the smallest
    // corner makes the neighbour across this face choose the same diagonal.
    IvPoint &M = *q[m], &n = *q[(m + 1) % 4], &o = *q[(m + 2) % 4], &pr = *q[(m + 3) % 4];
    tet(M, n, o, apex);
    tet(M, pr, o, apex);
  }

  void crystal121() {
    if (pts.size() != 8) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal121 does not have 8 verts.");
      return;
    }
    add_all();
    std::vector<IvPoint *> k3;
    for (auto &q : pts)
      if (q.kind == 3) k3.push_back(&q);
    if (k3.size() != 2) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal121 does not have 2 wht/blk verts.");
      return;
    }
    // One corner is below, two inside and one above. M and N are the lo and hi cuts of the single
    // edge that spans both levels, in the order build_points made them.
    IvPoint &I0 = pts[0], &I1 = pts[1], &M = *k3[0], &N = *k3[1];
    tet(I0, I1, M, N);
    for (int kind = 1; kind <= 2; kind++) {
      IvPoint *P0 = nullptr, *P1 = nullptr;
      for (auto &q : pts) {
        if (q.kind != kind) continue;
        if (q.inside == I0.slot) P0 = &q;
        if (q.inside == I1.slot) P1 = &q;
      }
      if (!P0 || !P1) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal121 does not have 2 wht/blk verts.");
        return;
      }
      // Each cut surface is a quadrilateral made of the inside edge and the two cuts of one kind,
      // joined to M at lo or N at hi. P1 comes before P0 to keep the corners cyclic.
      IvPoint *q[4] = {&I0, &I1, P1, P0};
      int m = smaller(I1, I0) ? 1 : 0;
      if (smaller(*P1, *q[m])) m = 2;
      if (smaller(*P0, *q[m])) m = 3;
      quad(q, m, kind == 1 ? M : N);
    }
  }

  void crystal211or112(int code) {
    if (pts.size() != 8) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 8 verts.");
      return;
    }
    add_all();
    // Chooses the level whose cut is a triangle: lo when one corner is below and two above, hi in
    // the opposite case. The other level's cut has four points and is split further down.
    const int e = code == 112 ? 0 : 1;
    IvPoint &I = pts[0];
    std::vector<IvPoint *> tri, k3, other;
    for (size_t i = 1; i < pts.size(); i++) {
      if (pts[i].side == e) tri.push_back(&pts[i]);
      else other.push_back(&pts[i]);
      if (pts[i].kind == 3) k3.push_back(&pts[i]);
    }
    if (tri.size() != 3) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 3 tri verts.");
      return;
    }
    tet(I, *tri[0], *tri[1], *tri[2]);
    if (k3.size() != 4) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 4 wht/blk verts.");
      return;
    }
    {
      // The four points on the two spanning edges form a face opposite I. V shares m's edge, S
      // shares its level, and O is diagonal to m, so both tetrahedra meet along m-O.
      IvPoint *m = k3[0];
      for (IvPoint *q : k3)
        if (smaller(*q, *m)) m = q;
      IvPoint *V = nullptr, *S = nullptr, *O = nullptr;
      for (IvPoint *q : k3) {
        if (q == m) continue;
        if (q->slot == m->slot) V = q;
        else if (q->side == m->side) S = q;
        else O = q;
      }
      if (!V || !S || !O) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 4 wht/blk verts.");
        return;
      }
      tet(*m, *V, *O, I);
      tet(*m, *S, *O, I);
    }
    if (other.size() != 4) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 4 blk verts.");
      return;
    }
    // The class held by two corners, which are collected in h. X(v) is the cut on the edge from
    // the inside corner to v, Y(v) the one on the edge from v to the lone corner across the
    // interval. X, X, Y, Y with the second pair reversed runs round the quadrilateral.
    const int major = code == 112 ? 2 : 0;
    int h[2], nh = 0;
    for (int k = 0; k < 4 && nh < 2; k++)
      if (cls[k] == major) h[nh++] = k;
    auto X = [&](int v) -> IvPoint * {
      for (IvPoint *q : other)
        if (q->kind != 3 && q->lp + q->lq - q->inside == v) return q;
      return nullptr;
    };
    auto Y = [&](int v) -> IvPoint * {
      for (IvPoint *q : other)
        if (q->kind == 3 && (q->lp == v || q->lq == v)) return q;
      return nullptr;
    };
    IvPoint *cyc[4] = {nh == 2 ? X(h[0]) : nullptr, nh == 2 ? X(h[1]) : nullptr, nh == 2 ? Y(h[1]) : nullptr,
                       nh == 2 ? Y(h[0]) : nullptr};
    for (IvPoint *q : cyc)
      if (!q) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 4 blk verts.");
        return;
      }
    IvPoint *m = other[0];
    for (IvPoint *q : other)
      if (smaller(*q, *m)) m = q;
    int mi = 0;
    while (mi < 4 && cyc[mi] != m) mi++;
    if (mi == 4) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Crystal211or112 does not have 4 blk verts.");
      return;
    }
    quad(cyc, mi, I);
  }

  void cube() {
    if (pts.size() != 8) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Cube does not have 8 verts.");
      return;
    }
    add_all();
    // List positions 2r + s: the points come in edge order, lo then hi.
    int m1 = 0;
    for (int j = 1; j < 8; j++)
      if (smaller(pts[static_cast<size_t>(j)], pts[static_cast<size_t>(m1)])) m1 = j;
    int m2 = -1;
    for (int j = 0; j < 8; j++)
      if (j != m1 && (m2 < 0 || smaller(pts[static_cast<size_t>(j)], pts[static_cast<size_t>(m2)]))) m2 = j;
    // Characters are positions in pts, placed at hexahedron corners 0 to 7. The row starting with
    // m1 and then m2 makes the smallest point corner 0 and the next smallest corner 1. Rows exist
    // only for pairs joined by a hexahedron edge, whose numbers differ in one bit.
    static const char *kRows[8][3] = {{"01542376", "02314675", "04621573"}, {"10453267", "13205764", "15730462"},
                                      {"20463157", "23106754", "26730451"}, {"31572046", "32017645", "37621540"},
                                      {"40156237", "45760132", "46205731"}, {"51374026", "54671023", "57314620"},
                                      {"62047315", "64572013", "67324510"}, {"73156204", "75463102", "76235401"}};
    auto row = [&](int a, int c) -> const char * {
      for (const char *r : kRows[a])
        if (r[1] - '0' == c) return r;
      return nullptr;
    };
    const char *r = row(m1, m2);
    if (!r) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Cube ICR remap error.");
      // Gives each m1 a neighbour that differs in one bit, so the second lookup finds a row and r
      // is not null afterwards.
      static const int kRepl[8] = {1, 0, 0, 1, 0, 1, 2, 3};
      r = row(m1, kRepl[m1]);
    }
    IvPoint *hc[8];
    for (int k = 0; k < 8; k++) hc[k] = &pts[static_cast<size_t>(r[k] - '0')];
    auto lt = [&hc](int a, int c) { return smaller(*hc[a], *hc[c]); };
    int table;
    if (lt(7, 3)) table = (lt(7, 6) && lt(4, 7) && lt(4, 5)) ? 2 : (lt(7, 6) && lt(7, 4)) ? 3 : 0;
    else if (lt(3, 7)) table = (lt(3, 2) && lt(4, 7) && lt(4, 5)) ? 0 : (lt(3, 2) && lt(7, 6) && lt(7, 4)) ? 1 : 0;
    else table = 0;
    // The four splits differ in two faces. Tables 0 and 1 cut face 2-3-7-6 along 3-6, tables 2 and
    // 3 along 2-7; tables 0 and 2 cut face 4-5-6-7 along 4-6, tables 1 and 3 along 5-7.
    static const int kH[4][6][4] = {
        {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 1, 5, 6}, {0, 4, 6, 7}, {0, 4, 5, 6}, {0, 3, 6, 7}},
        {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 1, 5, 6}, {0, 4, 5, 7}, {0, 5, 6, 7}, {0, 3, 6, 7}},
        {{0, 1, 2, 6}, {0, 2, 3, 7}, {0, 1, 5, 6}, {0, 4, 6, 7}, {0, 4, 5, 6}, {0, 2, 6, 7}},
        {{0, 1, 2, 6}, {0, 2, 3, 7}, {0, 1, 5, 6}, {0, 4, 5, 7}, {0, 5, 6, 7}, {0, 2, 6, 7}}};
    for (const auto &t : kH[table]) tet(*hc[t[0]], *hc[t[1]], *hc[t[2]], *hc[t[3]]);
  }
};

void ivol_tetra(IsoBuild &b, const KWO_MEMINT iv[4], double lo, double hi) {
  IvTet T{b, iv, {}, lo, hi, {}, {}, 0};
  const bool floating = b.data_type == TYP_FLOAT || b.data_type == TYP_DOUBLE;
  int nb = 0, ni = 0, na = 0;
  for (int k = 0; k < 4; k++) {
    T.val[k] = value_at(b.data, b.data_type, iv[k]);
    if (floating && !std::isfinite(T.val[k])) return;
    // Values equal to lo or hi count as inside. cell_side_t uses the same strict comparisons, and
    // the two must agree or cells with output would be skipped.
    T.cls[k] = T.val[k] < lo ? 0 : (T.val[k] > hi ? 2 : 1);
    (T.cls[k] == 0 ? nb : T.cls[k] == 1 ? ni : na)++;
  }
  // The digits count corners below, inside and above. Values 0, 3, 4, 9 between levels 2 and 5
  // give 121. All fifteen combinations are either handled before build_points or listed in the
  // switch.
  const int code = 100 * nb + 10 * ni + na;
  if (code == 4 || code == 400) return;
  if (code == 40) {
    KWO_LONG id[4];
    for (int k = 0; k < 4; k++) {
      float p[3];
      b.position(iv[k], p);
      id[k] = add_vertex(b, p, iv[k], iv[k], 0);
    }
    b.conn.insert(b.conn.end(), id, id + 4);
    return;
  }
  if (code == 13 || code == 310) {
    int k = -1;
    for (int j = 0; j < 4 && k < 0; j++)
      if (T.val[j] > lo && T.val[j] < hi) k = j;
    if (k < 0) return;
    float pk[3];
    b.position(iv[k], pk);
    KWO_LONG id[4];
    int n = 0;
    id[n++] = add_vertex(b, pk, iv[k], iv[k], 0);
    // The three other corners lie on one side, so one level cuts all three edges and a small
    // tetrahedron remains at k. With 4 at k, 0 at another corner and lo = 2, t is 0.5 measured
    // from k.
    const double level = code == 310 ? lo : hi;
    for (int j = 0; j < 4; j++) {
      if (j == k) continue;
      const double t = (level - T.val[k]) / (T.val[j] - T.val[k]);
      float pj[3], q[3];
      b.position(iv[j], pj);
      edge_point(pk, pj, t, q);
      id[n++] = add_vertex(b, q, iv[k], iv[j], t);
    }
    b.conn.insert(b.conn.end(), id, id + 4);
    return;
  }
  T.build_points();
  switch (code) {
    case 22: case 220: case 31: case 130: case 103: case 301: T.prism(); break;
    case 121: T.crystal121(); break;
    case 112: case 211: T.crystal211or112(code); break;
    case 202: T.cube(); break;
    default: break;
  }
}

// 1 when the cell's samples are finite and all below lo (or, for an
// isosurface, all below or all at/above the level; for an interval all above
// hi), else 0: such cells yield nothing.
template <class T> int cell_side_t(const UCHAR *data, const KWO_MEMINT c[8], double lo, double hi, bool interval) {
  const T *d = reinterpret_cast<const T *>(data);
  int below = 0, above = 0;
  for (int k = 0; k < 8; k++) {
    const double v = static_cast<double>(d[c[k]]);
    // A cell with a non-finite sample is still visited, because the test in each tetrahedron drops
    // only those that touch that sample.
    if (!std::isfinite(v)) return 0;
    if (v < lo) below++;
    else if (interval ? v > hi : v >= lo) above++;
  }
  return below == 8 || above == 8 ? 1 : 0;
}

int cell_side(const IsoBuild &b, const KWO_MEMINT c[8], double lo, double hi, bool interval) {
  switch (b.data_type) {
    case TYP_BYTE: return cell_side_t<UCHAR>(b.data, c, lo, hi, interval);
    case TYP_INT: return cell_side_t<KWO_INT>(b.data, c, lo, hi, interval);
    case TYP_UINT: return cell_side_t<KWO_UINT>(b.data, c, lo, hi, interval);
    case TYP_LONG: return cell_side_t<KWO_LONG>(b.data, c, lo, hi, interval);
    case TYP_ULONG: return cell_side_t<KWO_ULONG>(b.data, c, lo, hi, interval);
    case TYP_LONG64: return cell_side_t<KWO_LONG64>(b.data, c, lo, hi, interval);
    case TYP_ULONG64: return cell_side_t<KWO_ULONG64>(b.data, c, lo, hi, interval);
    case TYP_FLOAT: return cell_side_t<float>(b.data, c, lo, hi, interval);
    case TYP_DOUBLE: return cell_side_t<double>(b.data, c, lo, hi, interval);
    default: return 0;
  }
}

// KWO_KWProcessByOffset fills this through the field offsets in g_iso_kw, so a new keyword needs
// both a field here and an entry there.
struct IsoKw {
  int free_required;
  KWO_VARIABLE *aux_in, *aux_out, *geom_xyz, *progress_callback, *progress_method, *progress_object,
      *progress_percent, *progress_userdata, *tetrahedra;
};
#define ISO_IN(name, field) {name, 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(IsoKw, field)}
KWO_KWDEF g_iso_kw[] = {ISO_IN("AUXDATA_IN", aux_in),
                        {"AUXDATA_OUT", 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(IsoKw, aux_out)},
                        ISO_IN("GEOM_XYZ", geom_xyz),
                        ISO_IN("PROGRESS_CALLBACK", progress_callback),
                        ISO_IN("PROGRESS_METHOD", progress_method),
                        ISO_IN("PROGRESS_OBJECT", progress_object),
                        ISO_IN("PROGRESS_PERCENT", progress_percent),
                        ISO_IN("PROGRESS_USERDATA", progress_userdata),
                        ISO_IN("TETRAHEDRA", tetrahedra),
                        {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef ISO_IN

// Data or AUXDATA_IN: an array of simple type, not STRING; complex as FLOAT.
KWO_VARIABLE *field_arg(KWO_VARIABLE *v, TmpGuard &g) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  KWO_VarEnsureSimple(v);
  if (v->type == TYP_COMPLEX || v->type == TYP_DCOMPLEX) {
    // The converted copy is parked in the caller's guard. iso_main keeps reading its data by
    // pointer, so the guard has to live until the extraction ends.
    g.v = KWO_VarTypeConvert(v, TYP_FLOAT);
    return g.v;
  }
  return v;
}

}  // namespace

namespace {

// ISOSURFACE (interval false) and INTERVAL_VOLUME (true): the same checks,
// visiting order, progress and outputs around a different tetrahedron step.
void iso_main(int argc, KWO_VARIABLE *argv[], char *argk, bool interval) {
  IsoKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_iso_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  if ((kw.aux_in != nullptr) != (kw.aux_out != nullptr)) KWO_Message(KWO_M_ICAUXINOUT, MSG_LONGJMP);
  TmpGuard dg, ag, tg, gg;
  KWO_VARIABLE *data = field_arg(pargs[0], dg);
  const KWO_MEMINT n = data->value.arr->n_elts;
  IsoBuild b;
  b.data = data->value.arr->data;
  b.data_type = data->type;
  int lead_dims = 0;
  KWO_MEMINT lead[KWO_MAX_ARRAY_DIM];
  if (kw.aux_in) {
    KWO_VARIABLE *aux = field_arg(kw.aux_in, ag);
    const KWO_ARRAY *arr = aux->value.arr;
    // k is the number of auxiliary values per sample. The trailing dimensions must multiply to
    // exactly n, and those before them are kept for AUXDATA_OUT: dimensions 2, 5, 100 with n = 100
    // give k = 10 and leading dimensions 2 and 5.
    const KWO_MEMINT k = arr->n_elts / n;
    if (k < 1 || k * n != arr->n_elts) KWO_Message(KWO_M_CLIP_BADAUXDATA, MSG_LONGJMP);
    KWO_MEMINT prod = 1;
    int d = arr->n_dim - 1;
    for (; d >= 0; d--) {
      prod *= arr->dim[d];
      if (prod == n) break;
    }
    if (d < 0) KWO_Message(KWO_M_CLIP_BADAUXDIM, MSG_LONGJMP);
    lead_dims = d;
    for (int i = 0; i < d; i++) lead[i] = arr->dim[i];
    b.aux = arr->data;
    b.aux_type = aux->type;
    b.aux_k = static_cast<int>(k);
    b.aux_esz = KWO_TypeSizeFunc(aux->type);
    b.aux_work.assign(static_cast<size_t>(6 * k), 0.0);
  }
  double w = 0, lo = 0, hi = 0;
  if (!interval) {
    KWO_VARIABLE *vv = pargs[1];
    scalar_only(vv);
    w = KWO_DoubleScalar(vv);
    if (!std::isfinite(w)) KWO_Message(KWO_M_INVALID_DATA, MSG_LONGJMP);
  } else {
    scalar_only(pargs[1]);
    lo = KWO_DoubleScalar(pargs[1]);
    scalar_only(pargs[2]);
    hi = KWO_DoubleScalar(pargs[2]);
    // Only NaN is refused here; an infinite level leaves that end of the interval open. Levels
    // given in descending order are exchanged below.
    if (std::isnan(lo)) KWO_Message(KWO_M_BADARGNAN, MSG_LONGJMP, "Value0");
    if (std::isnan(hi)) KWO_Message(KWO_M_BADARGNAN, MSG_LONGJMP, "Value1");
    if (lo == hi) KWO_Message(KWO_M_CLIP_ISOEQUAL, MSG_LONGJMP);
    if (lo > hi) std::swap(lo, hi);
  }
  // Position of the first output argument: the interval form takes two levels where the isosurface
  // takes one.
  const int out0 = interval ? 3 : 2;
  const KWO_LONG *tets = nullptr;
  KWO_MEMINT n_tet_elts = 0;
  KWO_MEMINT dims3[3] = {0, 0, 0};
  if (kw.tetrahedra) {
    if (!kw.geom_xyz) KWO_Message(KWO_M_CLIP_REQKEYWORD, MSG_LONGJMP, "GEOM_XYZ", "TETRAHEDRA");
    if (!(kw.tetrahedra->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(kw.tetrahedra, MSG_LONGJMP);
    KWO_VARIABLE *t = KWO_VarTypeConvert(kw.tetrahedra, TYP_LONG);
    // The guard gets t only when the conversion produced a new variable, so the caller's own array
    // is not released. GEOM_XYZ is treated the same way.
    if (t != kw.tetrahedra) tg.v = t;
    n_tet_elts = t->value.arr->n_elts;
    if (n_tet_elts % 4 != 0) KWO_Message(KWO_M_CLIP_BADTETRA, MSG_LONGJMP);
    tets = reinterpret_cast<const KWO_LONG *>(t->value.arr->data);
  } else {
    if (data->value.arr->n_dim != 3) KWO_Message(KWO_M_CLIP_BADDIMS, MSG_LONGJMP);
    for (int i = 0; i < 3; i++) dims3[i] = data->value.arr->dim[i];
    b.nx = dims3[0];
    b.nxy = dims3[0] * dims3[1];
  }
  if (kw.geom_xyz) {
    if (!kw.tetrahedra) KWO_Message(KWO_M_CLIP_REQKEYWORD, MSG_LONGJMP, "TETRAHEDRA", "GEOM_XYZ");
    if (!(kw.geom_xyz->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(kw.geom_xyz, MSG_LONGJMP);
    KWO_VARIABLE *g = KWO_VarTypeConvert(kw.geom_xyz, TYP_FLOAT);
    if (g != kw.geom_xyz) gg.v = g;
    if (g->value.arr->n_elts < 3 * n) KWO_Message(KWO_M_CLIP_BADVERTS, MSG_LONGJMP);
    b.geom = reinterpret_cast<const float *>(g->value.arr->data);
  }
  Progress pr;
  pr.setup(kw.progress_callback, kw.progress_percent, kw.progress_object, kw.progress_method,
           kw.progress_userdata);

  bool cancelled = false;
  if (tets) {
    pr.step = static_cast<float>(static_cast<KWO_LONG64>(n_tet_elts) * pr.percent) / 100.0f;
    for (KWO_MEMINT e = 0; e < n_tet_elts && !cancelled; e += 4) {
      KWO_MEMINT iv[4];
      for (int k = 0; k < 4; k++) {
        iv[k] = tets[e + k];
        // Checked for each tetrahedron before its samples are read, since the indices come from
        // the caller and address both data and geom.
        if (iv[k] < 0 || iv[k] >= n) KWO_Message(KWO_M_CLIP_BADTETRA, MSG_LONGJMP);
      }
      if (interval) ivol_tetra(b, iv, lo, hi);
      else b.tetra(iv, w);
      if ((pr.fn || pr.has_method) && !pr.check(e)) cancelled = true;
    }
  } else {
    // A grid of n samples along an axis has n - 1 cells. If any axis has a single sample, cells is
    // 0 and the loops add nothing, which leads to the empty result.
    const KWO_MEMINT cx = dims3[0] - 1, cy = dims3[1] - 1, cz = dims3[2] - 1;
    const KWO_LONG64 cells = (cx > 0 && cy > 0 && cz > 0) ? cx * cy * cz : 0;
    pr.step = static_cast<float>(cells * pr.percent) / 100.0f;
    KWO_LONG64 done = 0;
    for (KWO_MEMINT z = 0; z < cz && !cancelled; z++)
      for (KWO_MEMINT y = 0; y < cy && !cancelled; y++)
        for (KWO_MEMINT x = 0; x < cx && !cancelled; x++) {
          const int parity = static_cast<int>((x + y + z) % 2);
          KWO_MEMINT corner[8];
          for (int c = 0; c < 8; c++)
            corner[c] = (x + (c & 1)) + b.nx * (y + ((c >> 1) & 1)) + b.nxy * (z + ((c >> 2) & 1));
          // A cell whose eight samples are finite and all on one side of
          // the level (or, for an interval, all below or all above it) gives
          // nothing: its tetrahedra are not visited.
          const int side = cell_side(b, corner, interval ? lo : w, interval ? hi : w, interval);
          for (int t = 0; t < 5 && side == 0; t++) {
            const KWO_MEMINT iv[4] = {corner[kCube[parity][t][0]], corner[kCube[parity][t][1]],
                                      corner[kCube[parity][t][2]], corner[kCube[parity][t][3]]};
            if (interval) ivol_tetra(b, iv, lo, hi);
            else b.tetra(iv, w);
          }
          done++;
          if ((pr.fn || pr.has_method) && !pr.check(done)) cancelled = true;
        }
  }

  // Outputs.
  const bool empty = cancelled || b.conn.empty();
  KWO_VARIABLE *ov = nullptr, *oc = nullptr, *oa = nullptr;
  TmpGuard ovg, ocg, oag;
  const KWO_LONG vc = empty ? 0 : b.vertex_count();
  // No output, or a cancelled run, gives three zeros for the vertices and a single -1 for the
  // connectivity. A mesh partly built before cancellation is discarded.
  if (empty) {
    KWO_MakeTempVector(TYP_LONG, 3, KWO_ARR_INI_ZERO, &ov);
    ovg.v = ov;
    *reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_NOP, &oc)) = -1;
    ocg.v = oc;
  } else {
    const KWO_MEMINT vd[2] = {3, vc};
    auto *vp = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, vd, KWO_ARR_INI_NOP, &ov));
    ovg.v = ov;
    std::memcpy(vp, b.verts.data(), b.verts.size() * sizeof(float));
    auto *cp = reinterpret_cast<KWO_LONG *>(
        KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(b.conn.size()), KWO_ARR_INI_NOP, &oc));
    ocg.v = oc;
    std::memcpy(cp, b.conn.data(), b.conn.size() * sizeof(KWO_LONG));
  }
  if (kw.aux_out) {
    // This element exists because lead_dims is below the input's dimension count. An empty result
    // has 1 here, so AUXDATA_OUT is then one zero-filled group.
    lead[lead_dims] = vc > 0 ? vc : 1;
    UCHAR *ap = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(b.aux_type, lead_dims + 1, lead, KWO_ARR_INI_ZERO, &oa));
    oag.v = oa;
    if (vc > 0) std::memcpy(ap, b.aux_out.data(), static_cast<size_t>(vc) * static_cast<size_t>(b.aux_k * b.aux_esz));
  }
  // The guard lets go of each temporary before KWO_VarCopy receives it. The arguments are written
  // only now, after the last read through b.data, b.aux and b.geom.
  ovg.v = nullptr;
  KWO_VarCopy(ov, pargs[out0]);
  ocg.v = nullptr;
  KWO_VarCopy(oc, pargs[out0 + 1]);
  if (oa) {
    oag.v = nullptr;
    KWO_VarCopy(oa, kw.aux_out);
  }
  pr.finish();
}

}  // namespace

// Arguments are the data, the level, then the output vertices and connectivity. Each triangle in
// the connectivity is preceded by its count 3.
extern "C" void KWO_isosurface(int argc, KWO_VARIABLE *argv[], char *argk) { iso_main(argc, argv, argk, false); }

// Takes two levels before the outputs. The connectivity is a plain list of four indices per
// tetrahedron, without a count in front.
extern "C" void KWO_interval_volume(int argc, KWO_VARIABLE *argv[], char *argk) { iso_main(argc, argv, argk, true); }
