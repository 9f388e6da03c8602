// MESH_DECIMATE: edge collapses in order of increasing quadric error on a
// half-edge mesh of the input triangles. Every vertex carries the quadric of
// its faces' planes (and heavily weighted planes holding boundary edges);
// every edge a target position and a cost in a max-heap on -cost;
// collapses that would turn a face over are priced out. The whole engine is
// one object per call, so a progress callback may run MESH_DECIMATE again.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/conn.h"
#include "geometry/geometry_int.h"
#include "geometry/progress.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

using Vec = std::vector<int>;

// Overwrites the first match with the last element and shortens the list, so the order of the rest
// is not kept. Without a match nothing happens, which lets callers remove an item that may already
// be gone.
void remove_one(Vec &v, int x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it == v.end()) return;
  *it = v.back();
  v.pop_back();
}

// A zero vector stays zero instead of being divided by its length. A face without area therefore
// gets an all-zero plane, which adds nothing to a quadric and never counts as turned over.
inline void normalize(double n[3]) {
  const double l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (l2 > 0 && l2 != 1) {
    const double l = std::sqrt(l2);
    for (int c = 0; c < 3; c++) n[c] /= l;
  }
}
inline void cross3(const double a[3], const double b[3], double o[3]) {
  o[0] = a[1] * b[2] - a[2] * b[1];
  o[1] = a[2] * b[0] - a[0] * b[2];
  o[2] = a[0] * b[1] - a[1] * b[0];
}

// A symmetric 4x4 matrix kept as its upper triangle. eval gives the weighted sum of squared
// distances to the planes added, provided their normals have unit length. For the plane z = 0 with
// weight 1 only q[7] is 1, so the point (0, 0, 2) costs 4.
struct Quadric {
  double q[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // aa ab ac ad bb bc bd cc cd dd
  void add_plane(const double p[4], double w = 1) {
    const double a = p[0], b = p[1], c = p[2], d = p[3];
    const double t[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    for (int i = 0; i < 10; i++) q[i] += w * t[i];
  }
  void add(const Quadric &o, double w = 1) {
    for (int i = 0; i < 10; i++) q[i] += w * o.q[i];
  }
  double eval(const double v[3]) const {
    const double x = v[0], y = v[1], z = v[2];
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
           2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
  }
};

struct Vertex {
  // id is the vertex's own number while it lives and the complement ~id once it is dead; ~0 is -1,
  // so vertex 0 can be marked too. input is the number written to the connectivity when the input
  // vertices are kept.
  int id, input;
  double p[3];
  Vec half;   // half-edges leaving it
  Vec edges;  // heap edges at it
  Quadric quad;
};
// id holds the number of the pair, complemented when the pair is dead, and not the number of the
// half-edge itself.
struct Half {
  int id, origin, twin;
};
struct Face {
  int mark, id;
  // Half-edges in order round the face; the origin of side[s] is corner s, so moving an origin
  // moves the corner of the face as well.
  int side[3];
  // The reference orientation for the flip test, renewed there only when stale is set and the
  // corners still span an area.
  double plane[4];
  bool stale;  // corners moved since the plane was taken
};
struct Edge {
  // Position in the heap. The code tests only the sign: a negative value means that the edge is
  // not in the heap.
  int pos = -47, v1 = 0, v2 = 0;
  double target[3] = {0, 0, 0};
  double cost = DBL_MAX;
};

// Items refer to each other by index into the vectors below, and dead ones stay in place with a
// complemented id, so numbers never shift during collapses. Half-edges 2p and 2p+1 are twins and
// share the face list pair_faces_[p].
class Engine {
 public:
  // Takes triangles as 3, a, b, c up to the end or a -1. Vertex numbers are used as indexes
  // directly, so the caller must make sure that they lie in 0 to n-1.
  Engine(const float *verts, KWO_MEMINT n, const KWO_LONG *tris, KWO_MEMINT len, bool new_vertices)
      : newv_(new_vertices) {
    vert_.resize(static_cast<size_t>(n));
    for (KWO_MEMINT i = 0; i < n; i++) {
      Vertex &v = vert_[static_cast<size_t>(i)];
      v.id = v.input = static_cast<int>(i);
      for (int c = 0; c < 3; c++) v.p[c] = verts[3 * i + c];
    }
    for (KWO_MEMINT p = 0; p < len;) {
      const KWO_LONG cnt = tris[p];
      if (cnt == -1) break;
      // Polygons of another size are stepped over whole, a count of 5 moving on by 6. A zero or
      // negative count moves on by 1, so the loop always advances; a triangle cut off by the end
      // of the list is dropped.
      if (cnt != 3 || p + 3 >= len) {
        p += cnt > 0 ? cnt + 1 : 1;
        continue;
      }
      const int a = tris[p + 1], b = tris[p + 2], c = tris[p + 3];
      const int h1 = find(a, b), h2 = find(b, c), h3 = find(c, a);
      face_create(h1, h2, h3);
      p += 4;
    }
    // Starts from all input vertices, including those that no triangle uses.
    live_v_ = static_cast<KWO_MEMINT>(n);
    init_costs();
  }

  KWO_MEMINT live_vertices() const { return live_v_; }
  KWO_MEMINT live_faces() const { return live_f_; }

  // Performs at most one collapse, the cheapest one. With an empty heap it returns with live_v_
  // unchanged, and that is how the main loop learns that nothing is left to do.
  void collapse_next() {
    while (!heap_.empty()) {
      const int e = heap_[0].second;
      // The last heap entry takes the root's place and sinks to its level. If the popped edge was
      // the only entry, this assigns it to itself and the heap becomes empty.
      heap_[0] = heap_.back();
      heap_.pop_back();
      if (!heap_.empty()) {
        edge_[static_cast<size_t>(heap_[0].second)].pos = 0;
        sift_down(0);
      }
      // Marks the edge as out of the heap, so that the edge_remove in collapse takes it off the
      // vertex lists only and does not delete some other heap entry.
      edge_[static_cast<size_t>(e)].pos = -47;
      const Edge &ed = edge_[static_cast<size_t>(e)];
      // An end can have died when an earlier collapse removed its last half-edge, while the edge
      // stayed in the heap. Such edges are discarded and the search goes on.
      if (vert_[static_cast<size_t>(ed.v1)].id >= 0 && vert_[static_cast<size_t>(ed.v2)].id >= 0) {
        collapse(e);
        live_v_--;
        return;
      }
      edge_remove(e);
    }
  }

  // Connectivity and, in new-vertices mode, the surviving vertices.
  void result(std::vector<KWO_LONG> &conn, std::vector<float> &verts) const {
    conn.clear();
    verts.clear();
    // Maps vertex numbers to places among the survivors: if vertices 0, 2 and 5 live, they become
    // 0, 1 and 2.
    std::vector<int> newid(vert_.size(), -1);
    if (newv_) {
      int m = 0;
      for (size_t i = 0; i < vert_.size(); i++)
        if (vert_[i].id >= 0) {
          newid[i] = m++;
          for (int c = 0; c < 3; c++) verts.push_back(static_cast<float>(vert_[i].p[c]));
        }
    }
    for (const Face &f : face_) {
      if (f.id < 0) continue;
      conn.push_back(3);
      for (int s = 0; s < 3; s++) {
        const int o = half_[static_cast<size_t>(f.side[s])].origin;
        // In new-vertices mode the list refers to the vertices written above. Otherwise it refers
        // to the caller's own array through input, and verts stays empty.
        conn.push_back(newv_ ? newid[static_cast<size_t>(o)] : vert_[static_cast<size_t>(o)].input);
      }
    }
  }

 // The engine's parts are also reached one by one through the exported
 // entries at the end of this file.
  bool newv_;
  std::vector<Vertex> vert_;
  std::vector<Half> half_;
  std::vector<Vec> pair_faces_;
  std::vector<Face> face_;
  std::vector<Edge> edge_;
  // Binary max-heap of (negated cost, edge number), with the cheapest collapse at the root. Each
  // edge's pos must match its place here, so entries are moved through set.
  std::vector<std::pair<float, int>> heap_;
  KWO_MEMINT live_v_ = 0, live_f_ = 0, live_p_ = 0;
  // Scratch lists kept between calls to save allocations. Costing uses its own list and so leaves
  // the one filled by collapse alone.
  Vec collect_, cost_collect_, dels_;

  Vertex &V(int i) { return vert_[static_cast<size_t>(i)]; }
  Half &H(int i) { return half_[static_cast<size_t>(i)]; }
  Vec &faces_of(int h) { return pair_faces_[static_cast<size_t>(h / 2)]; }
  bool live_half(int h) const { return half_[static_cast<size_t>(h)].id >= 0; }

  // Returns the half-edge from u to v and creates the pair if there is none. Both halves are
  // listed at their origins, so a search from v to u finds the twin: if find(4, 7) creates pair 0
  // and returns 0, find(7, 4) returns 1. Two triangles that share an edge thus share one pair,
  // whichever way they run along it.
  int find(int u, int v) {
    for (int h : V(u).half)
      if (H(H(h).twin).origin == v) return h;
    const int p = static_cast<int>(pair_faces_.size());
    half_.push_back({p, u, 2 * p + 1});
    half_.push_back({p, v, 2 * p});
    pair_faces_.emplace_back();
    V(u).half.push_back(2 * p);
    V(v).half.push_back(2 * p + 1);
    live_p_++;
    return 2 * p;
  }

  // The normal follows the right-hand rule: (0,0,0), (1,0,0), (0,1,0) give (0,0,1). pl[3] is
  // chosen so that p1 lies on the plane.
  static void plane_of(const double *p1, const double *p2, const double *p3, double pl[4]) {
    const double a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    cross3(a, b, pl);
    normalize(pl);
    pl[3] = -(pl[0] * p1[0] + pl[1] * p1[1] + pl[2] * p1[2]);
  }
  const double *corner(const Face &f, int s) { return V(H(f.side[s]).origin).p; }

  // The half-edges must follow each other round the triangle, because their origins are taken as
  // its corners. The face is entered in the list of every side's pair; with two sides on one pair
  // it is listed there twice.
  int face_create(int h1, int h2, int h3) {
    Face f{0, static_cast<int>(face_.size()), {h1, h2, h3}, {0, 0, 0, 0}, false};
    plane_of(V(H(h1).origin).p, V(H(h2).origin).p, V(H(h3).origin).p, f.plane);
    for (int h : {h1, h2, h3}) faces_of(h).push_back(f.id);
    face_.push_back(f);
    live_f_++;
    return f.id;
  }

  void vertex_drop_half(int v, int h) {
    remove_one(V(v).half, h);
    // A vertex dies with its last half-edge. The sign test matters because a second complement
    // would bring a dead vertex back: ~5 is -6 and ~-6 is 5.
    if (V(v).half.empty() && V(v).id >= 0) V(v).id = ~V(v).id;
  }
  // Unlinks both halves from their origins, so find no longer meets them, and marks them dead. The
  // face list of the pair is left to the caller.
  void kill_pair(int h) {
    const int t = H(h).twin;
    vertex_drop_half(H(h).origin, h);
    vertex_drop_half(H(t).origin, t);
    if (H(h).id >= 0) H(h).id = ~H(h).id;
    if (H(t).id >= 0) H(t).id = ~H(t).id;
  }
  // Removes one entry of f, and a pair that has lost its last face dies. The live test covers
  // pairs already killed by half_remove, whose list is empty.
  void half_drop_face(int h, int f) {
    Vec &l = faces_of(h);
    remove_one(l, f);
    if (l.empty() && live_half(h)) kill_pair(h);
  }
  void face_remove(int f) {
    Face &fc = face_[static_cast<size_t>(f)];
    if (fc.id < 0) return;
    // Every side is dropped separately, since two sides may lie on the same pair and then f has
    // two entries in that list.
    for (int s = 0; s < 3; s++) half_drop_face(fc.side[s], f);
    fc.id = ~fc.id;
    live_f_--;
  }
  // Kills the pair even if faces still lie on it. Clearing the list makes a later face_remove find
  // nothing to do on this side.
  void half_remove(int h) {
    if (!live_half(h)) return;
    kill_pair(h);
    faces_of(h).clear();
    live_p_--;
  }
  // Moves all faces from the pair of h to the pair of g. h and g must have the same ends and
  // direction: sides on h go to g and sides on its twin go to the twin of g, so each face keeps
  // its corners and orientation.
  void half_merge(int h, int g) {
    if (h == g) return;
    // A copy, since g may lie on the same pair as h, and then the loop would append to the list it
    // is reading.
    const Vec faces = faces_of(h);
    const int ht = H(h).twin, gt = H(g).twin;
    for (int f : faces) {
      Face &fc = face_[static_cast<size_t>(f)];
      for (int s = 0; s < 3; s++) {
        if (fc.side[s] == h) {
          fc.side[s] = g;
          faces_of(g).push_back(f);
        } else if (fc.side[s] == ht) {
          fc.side[s] = gt;
          faces_of(gt).push_back(f);
        }
      }
      fc.stale = true;
    }
    if (live_half(h)) kill_pair(h);
    faces_of(h).clear();
  }
  // Gives all half-edges of r to q, which moves the corners of the faces concerned, and marks r
  // dead. Positions, quadrics, heap edges and live_v_ are not touched; collapse and its callers
  // see to those.
  void vertex_merge(int r, int q) {
    if (r == q) return;
    const Vec hs = V(r).half;
    for (int h : hs) {
      H(h).origin = q;
      V(q).half.push_back(h);
      for (int f : faces_of(h)) {
        face_[static_cast<size_t>(f)].stale = true;
      }
    }
    V(r).half.clear();
    if (V(r).id >= 0) V(r).id = ~V(r).id;
  }
  // Collects each face at p or q once, although a face is met through several half-edges. Marks
  // remain set after a call, so a full pass must clear them before the collecting pass begins.
  void faces_around(int p, int q, Vec &list) {
    list.clear();
    for (int v : {p, q})
      for (int h : V(v).half)
        for (int f : faces_of(h)) face_[static_cast<size_t>(f)].mark = 0;
    for (int v : {p, q})
      for (int h : V(v).half)
        for (int f : faces_of(h)) {
          Face &fc = face_[static_cast<size_t>(f)];
          if (fc.mark) continue;
          fc.mark = 1;
          list.push_back(f);
        }
  }

  // ---- costs ----
  // The plane through the edge of pair h perpendicular to each face on it,
  // summed (unweighted) into b.
  void boundary_quadric(int h, Quadric &b) {
    for (int fi : faces_of(h)) {
      const Face &f = face_[static_cast<size_t>(fi)];
      double fn[4];
      plane_of(corner(f, 0), corner(f, 1), corner(f, 2), fn);
      const double *a = V(H(h).origin).p, *bb = V(H(H(h).twin).origin).p;
      const double e[3] = {bb[0] - a[0], bb[1] - a[1], bb[2] - a[2]};
      double m[4];
      // The edge direction crossed with the face normal gives a normal that lies in the face and
      // is perpendicular to the edge. The resulting plane contains the edge, so moving along the
      // edge costs nothing and moving sideways within the face does.
      cross3(e, fn, m);
      normalize(m);
      m[3] = -(m[0] * a[0] + m[1] * a[1] + m[2] * a[2]);
      b.add_plane(m);
    }
  }

  // Rebuilds quadrics, edges and heap from the live faces in three passes. All quadrics must be
  // complete before the last pass, because edge_cost reads those of both ends.
  void init_costs() {
    for (Vertex &v : vert_) {
      v.quad = Quadric();
      v.edges.clear();
    }
    edge_.clear();
    heap_.clear();
    for (const Face &f : face_) {
      if (f.id < 0) continue;
      double pl[4];
      plane_of(corner(f, 0), corner(f, 1), corner(f, 2), pl);
      for (int s = 0; s < 3; s++) V(H(f.side[s]).origin).quad.add_plane(pl);
    }
    for (size_t p = 0; p < pair_faces_.size(); p++) {
      const int h = static_cast<int>(2 * p);
      // Only a pair with exactly one face is a boundary edge.
      if (!live_half(h) || pair_faces_[p].size() != 1) continue;
      Quadric b;
      boundary_quadric(h, b);
      // The weight holds open borders in place: a shift of 0.001 off the boundary plane costs 1e9
      // x 0.000001 = 1000, far more than the same shift off a unit-weight face plane.
      V(H(h).origin).quad.add(b, 1e9);
      V(H(H(h).twin).origin).quad.add(b, 1e9);
    }
    heap_.reserve(pair_faces_.size());
    for (size_t p = 0; p < pair_faces_.size(); p++) {
      const int h = static_cast<int>(2 * p);
      if (!live_half(h)) continue;
      Edge e;
      e.v1 = H(h).origin;
      e.v2 = H(H(h).twin).origin;
      edge_.push_back(e);
      // The edge needs its number and its place in edge_ before edge_cost runs, since that
      // function finds it by index and puts it into the heap.
      const int id = static_cast<int>(edge_.size() - 1);
      V(e.v1).edges.push_back(id);
      V(e.v2).edges.push_back(id);
      edge_cost(id);
    }
  }

  // Inverts m by elimination with row pivoting and returns its determinant. For a singular matrix
  // it returns 0 and leaves inv half reduced, so the result must be tested before inv is used.
  static double solve4(const double m[4][4], double inv[4][4]) {
    double a[4][4];
    std::memcpy(a, m, sizeof a);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) inv[i][j] = i == j;
    double det = 1;
    for (int c = 0; c < 4; c++) {
      int piv = c;
      // The largest remaining entry of the column becomes the pivot, which limits rounding error.
      // Every row swap changes the sign of the determinant.
      for (int r = c + 1; r < 4; r++)
        if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      if (a[piv][c] == 0) return 0;
      if (piv != c) {
        std::swap(a[piv], a[c]);
        std::swap(inv[piv], inv[c]);
        det = -det;
      }
      const double d = a[c][c];
      det *= d;
      for (int j = 0; j < 4; j++) {
        a[c][j] /= d;
        inv[c][j] /= d;
      }
      for (int r = c + 1; r < 4; r++) {
        const double f = a[r][c];
        for (int j = 0; j < 4; j++) {
          a[r][j] -= f * a[c][j];
          inv[r][j] -= f * inv[c][j];
        }
      }
    }
    // The diagonal is now 1 with zeros below; this clears the entries above it, from the last
    // column back.
    for (int c = 3; c > 0; c--)
      for (int r = c - 1; r >= 0; r--) {
        const double f = a[r][c];
        for (int j = 0; j < 4; j++) {
          a[r][j] -= f * a[c][j];
          inv[r][j] -= f * inv[c][j];
        }
      }
    return det;
  }

  // The endpoint of lower error (ties to p2) or, with mid, the midpoint when
  // it is better still.
  static void place_choose(const Quadric &Q, const double *p1, const double *p2, bool mid, double t[3]) {
    // With errors 4 at p1 and 1 at p2, p2 is taken, unless the midpoint is allowed and its error
    // is below 1.
    const double e1 = Q.eval(p1), e2 = Q.eval(p2);
    const double pm[3] = {(p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, (p1[2] + p2[2]) / 2};
    const double *pick;
    if (!mid) pick = e1 < e2 ? p1 : p2;
    else if (e1 < e2) pick = Q.eval(pm) < e1 ? pm : p1;
    else pick = Q.eval(pm) < e2 ? pm : p2;
    std::copy(pick, pick + 3, t);
  }

  // Sets t to the position for the merged vertex and returns its error under Q, without changing
  // the mesh.
  double place(const Quadric &Q, int v1, int v2, double t[3]) {
    const double *p1 = V(v1).p, *p2 = V(v2).p;
    auto choose = [&](bool mid) { place_choose(Q, p1, p2, mid, t); };
    if (!newv_) {
      // Without new vertices the target must be an input position, so only the two ends qualify.
      choose(false);
    } else {
      const double *q = Q.q;
      // The first three rows set the gradient of the error to zero and the last row fixes the
      // fourth coordinate at 1. The right-hand side is (0, 0, 0, 1), so the solution is simply the
      // last column of the inverse.
      const double m[4][4] = {{q[0], q[1], q[2], q[3]}, {q[1], q[4], q[5], q[6]}, {q[2], q[5], q[7], q[8]}, {0, 0, 0, 1}};
      double inv[4][4];
      const double det = solve4(m, inv);
      // A determinant near zero means that there is no single best point, as in a flat region
      // where all planes coincide; the search is then limited to the edge.
      if (!(std::fabs(static_cast<float>(det)) < 1e-12f)) {
        for (int c = 0; c < 3; c++) t[c] = inv[c][3];
      } else {
        // The point of the edge p2 + s (p1 - p2) with the least error.
        const double d[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
        const double Ad[3] = {q[0] * d[0] + q[1] * d[1] + q[2] * d[2], q[1] * d[0] + q[4] * d[1] + q[5] * d[2],
                              q[2] * d[0] + q[5] * d[1] + q[7] * d[2]};
        const double g[3] = {q[0] * p2[0] + q[1] * p2[1] + q[2] * p2[2] + q[3],
                             q[1] * p2[0] + q[4] * p2[1] + q[5] * p2[2] + q[6],
                             q[2] * p2[0] + q[5] * p2[1] + q[7] * p2[2] + q[8]};
        const double den = d[0] * Ad[0] + d[1] * Ad[1] + d[2] * Ad[2];
        if (den > 0) {
          // Along the edge the error is den s² + 2 (d·g) s plus a constant, lowest at s = -(d·g) /
          // den. With den = 4 and d·g = -1, s is 0.25, a quarter of the way from p2 to p1. The
          // clamp keeps the point between the ends.
          const double s = std::clamp(-(d[0] * g[0] + d[1] * g[1] + d[2] * g[2]) / den, 0.0, 1.0);
          for (int c = 0; c < 3; c++) t[c] = p2[c] + s * d[c];
        } else {
          // Here the error shows no curvature along the edge, so the ends and the midpoint are
          // compared directly.
          choose(true);
        }
      }
    }
    return Q.eval(t);
  }

  // Tests the faces around both ends as if v1 and v2 already stood at t, and returns 1e9 at the
  // first one that would turn over. The amount is added to the cost, so such an edge goes to the
  // back of the queue but can still be collapsed.
  double flip_penalty(int v1, int v2, const double t[3]) {
    faces_around(v1, v2, cost_collect_);
    for (int f : cost_collect_) {
      Face &fc = face_[static_cast<size_t>(f)];
      const double *c[3];
      int hits = 0;
      for (int s = 0; s < 3; s++) {
        const int o = H(fc.side[s]).origin;
        if (o == v1 || o == v2) {
          hits++;
          c[s] = t;
        } else {
          c[s] = V(o).p;
        }
      }
      // A face with both ends among its corners disappears in the collapse, so its orientation
      // does not matter.
      if (hits >= 2) continue;
      double n[4];
      plane_of(c[0], c[1], c[2], n);
      if (fc.stale) {
        // A face whose corners moved takes its current plane, unless it has
        // become degenerate: then it keeps the last orientation it had, so
        // that turning it over later is still priced.
        double cur[4];
        plane_of(corner(fc, 0), corner(fc, 1), corner(fc, 2), cur);
        if (cur[0] != 0 || cur[1] != 0 || cur[2] != 0) {
          std::copy(cur, cur + 4, fc.plane);
          fc.stale = false;
        }
      }
      // A negative dot product means a turn of more than 90 degrees. A face that would shrink to
      // no area has a zero normal, gives 0 and is not priced.
      if (n[0] * fc.plane[0] + n[1] * fc.plane[1] + n[2] * fc.plane[2] < 0) return 1e9;
    }
    return 0;
  }

  // Computes target and cost afresh and puts the edge where it belongs in the heap. An edge that
  // is not in the heap is inserted, so a collapsed edge must be taken off the vertex lists before
  // those lists are costed again.
  void edge_cost(int e) {
    Edge &ed = edge_[static_cast<size_t>(e)];
    Quadric Q = V(ed.v1).quad;
    Q.add(V(ed.v2).quad);
    double t[3];
    const double err = place(Q, ed.v1, ed.v2, t);
    Edge &ed2 = edge_[static_cast<size_t>(e)];
    std::copy(t, t + 3, ed2.target);
    ed2.cost = err + flip_penalty(ed2.v1, ed2.v2, t);
    // Negated so that the largest key is the lowest cost; a cost of 2 becomes -2 and ranks above
    // -5.
    const float k = -static_cast<float>(ed2.cost);
    if (ed2.pos < 0) {
      heap_.push_back({k, e});
      ed2.pos = static_cast<int>(heap_.size() - 1);
      sift_up(ed2.pos);
    } else {
      const float old = heap_[static_cast<size_t>(ed2.pos)].first;
      heap_[static_cast<size_t>(ed2.pos)].first = k;
      // A smaller key means a higher cost, so the edge can only move away from the root; otherwise
      // it can only move towards it.
      if (k < old) sift_down(ed2.pos);
      else sift_up(ed2.pos);
    }
  }

  // Writes a heap entry and its edge's pos together, which keeps the two in step.
  void set(int i, const std::pair<float, int> &x) {
    heap_[static_cast<size_t>(i)] = x;
    edge_[static_cast<size_t>(x.second)].pos = i;
  }
  // Entries on the way are shifted into the gap and x is written once at the end. The parent of
  // position 4 is 1; equal keys do not change places.
  void sift_up(int i) {
    const auto x = heap_[static_cast<size_t>(i)];
    while (i > 0) {
      const int p = (i - 1) / 2;
      if (!(x.first > heap_[static_cast<size_t>(p)].first)) break;
      set(i, heap_[static_cast<size_t>(p)]);
      i = p;
    }
    set(i, x);
  }
  void sift_down(int i) {
    const int n = static_cast<int>(heap_.size());
    const auto x = heap_[static_cast<size_t>(i)];
    for (;;) {
      // c stays -1 while no child beats x. The right child is compared with the better of x and
      // the left child, so the larger child moves up.
      int c = -1;
      float best = x.first;
      const int l = 2 * i + 1, r = 2 * i + 2;
      if (l < n && heap_[static_cast<size_t>(l)].first > best) {
        c = l;
        best = heap_[static_cast<size_t>(l)].first;
      }
      if (r < n && heap_[static_cast<size_t>(r)].first > best) c = r;
      if (c < 0) break;
      set(i, heap_[static_cast<size_t>(c)]);
      i = c;
    }
    set(i, x);
  }

  // Takes the edge off the lists of both ends and, if it is queued, out of the heap. The
  // half-edges of the mesh are not affected.
  void edge_remove(int e) {
    Edge &ed = edge_[static_cast<size_t>(e)];
    remove_one(V(ed.v1).edges, e);
    remove_one(V(ed.v2).edges, e);
    if (ed.pos >= 0) {
      const int i = ed.pos;
      const float removed = heap_[static_cast<size_t>(i)].first;
      const auto last = heap_.back();
      heap_.pop_back();
      ed.pos = -47;
      // If the removed entry was the last one, there is no gap to fill. Otherwise the last entry
      // fills it and may have to move either way, as it can come from another branch of the heap.
      if (i < static_cast<int>(heap_.size())) {
        set(i, last);
        if (removed > last.first) sift_down(i);
        else sift_up(i);
      }
    }
  }

  // Merges r into q at the stored target, removes the faces that lose their area, then repairs the
  // edge lists and costs. The connectivity must be finished first, because costing reads the faces
  // around each edge. live_v_ is left to the caller.
  void collapse(int e) {
    const int q = edge_[static_cast<size_t>(e)].v1, r = edge_[static_cast<size_t>(e)].v2;
    double t[3];
    std::copy(edge_[static_cast<size_t>(e)].target, edge_[static_cast<size_t>(e)].target + 3, t);
    // q now answers for the planes of both vertices, so error accumulates over successive
    // collapses.
    V(q).quad.add(V(r).quad);
    faces_around(q, r, collect_);
    // The exact comparison works because place_choose copies the chosen end unchanged. If r's
    // position was taken, q must be reported under r's input number.
    if (!newv_ && t[0] == V(r).p[0] && t[1] == V(r).p[1] && t[2] == V(r).p[2]) V(q).input = V(r).input;
    std::copy(t, t + 3, V(q).p);
    vertex_merge(r, q);
    const Vec faces = collect_;
    for (int f : faces) {
      Face &fc = face_[static_cast<size_t>(f)];
      if (fc.id < 0) continue;
      // Sides are read when the face's turn comes, since the merge for an earlier face may have
      // replaced them.
      const int s1 = fc.side[0], s2 = fc.side[1], s3 = fc.side[2];
      const int a = H(s1).origin, b = H(s2).origin, c = H(s3).origin;
      // All three corners have become q, so every side is a loop and there is no neighbour to join
      // up.
      if (a == b && b == c) {
        half_remove(s1);
        half_remove(s2);
        half_remove(s3);
        face_remove(f);
      } else if (a == b) {
        half_remove(s1);
        // With a and b the same, s2 and the twin of s3 both run from that vertex to c, so they
        // become one pair. Face f is then listed twice on the pair of s3, and face_remove takes
        // out both entries. The other two cases do the same with the sides renamed.
        half_merge(s2, H(s3).twin);
        face_remove(f);
      } else if (a == c) {
        half_remove(s3);
        half_merge(s1, H(s2).twin);
        face_remove(f);
      } else if (b == c) {
        half_remove(s2);
        half_merge(s1, H(s3).twin);
        face_remove(f);
      }
    }
    // Must come before the costing below; if e were still in q's list, edge_cost would put it back
    // into the heap.
    edge_remove(e);
    const Vec qe = V(q).edges;
    // q has a new position and quadric, so the target and cost of each of its edges are out of
    // date.
    for (int x : qe) edge_cost(x);
    dels_.clear();
    const Vec re = V(r).edges;
    for (int x : re) {
      Edge &ed = edge_[static_cast<size_t>(x)];
      const int w = ed.v1 == r ? ed.v2 : ed.v1;
      bool dup = false;
      // If q and r were both joined to w, the edge r-w would become a second q-w. Such a duplicate
      // is dropped, while any other edge of r is redirected to q.
      for (int y : V(w).edges) {
        const Edge &o = edge_[static_cast<size_t>(y)];
        if (y != x && ((o.v1 == w && o.v2 == q) || (o.v1 == q && o.v2 == w))) dup = true;
      }
      if (dup) {
        dels_.push_back(x);
        continue;
      }
      ed.v1 = q;
      ed.v2 = w;
      // Only q's list needs the edge; it is already in the list of w.
      V(q).edges.push_back(x);
      edge_cost(x);
    }
    // The duplicates still name r and w as their ends, so edge_remove finds them in w's list.
    for (int x : dels_) edge_remove(x);
    V(r).edges.clear();
    // The faces around q changed shape: the flip test of every edge at a
    // neighbour of q is out of date, so those edges are costed again too.
    Vec nb;
    for (int h : V(q).half) {
      const int w = H(H(h).twin).origin;
      if (w != q && std::find(nb.begin(), nb.end(), w) == nb.end()) nb.push_back(w);
    }
    for (int w : nb) {
      const Vec we = V(w).edges;
      for (int x : we) {
        const Edge &ed = edge_[static_cast<size_t>(x)];
        // Edges that end at q were costed above, after the connectivity had settled.
        if (ed.v1 != q && ed.v2 != q) edge_cost(x);
      }
    }
  }
};

// Filled in by KWO_KWProcessByOffset at the offsets named in g_dec_kw. The given fields separate a
// percentage of 0 from one that was not passed.
struct DecKw {
  int free_required;
  int ppoly_given;
  float ppoly;
  int pvert_given;
  float pvert;
  KWO_VARIABLE *progress_callback, *progress_method, *progress_object, *progress_percent, *progress_userdata;
  KWO_VARIABLE *vertices;
};
#define DK_IN(name, field) {name, 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(DecKw, field)}
KWO_KWDEF g_dec_kw[] = {
    {"PERCENT_POLYGONS", TYP_FLOAT, 1, 0, KWO_GEO_GIVEN(DecKw, ppoly_given), KWO_GEO_OFF(DecKw, ppoly)},
    {"PERCENT_VERTICES", TYP_FLOAT, 1, 0, KWO_GEO_GIVEN(DecKw, pvert_given), KWO_GEO_OFF(DecKw, pvert)},
    DK_IN("PROGRESS_CALLBACK", progress_callback),
    DK_IN("PROGRESS_METHOD", progress_method),
    DK_IN("PROGRESS_OBJECT", progress_object),
    DK_IN("PROGRESS_PERCENT", progress_percent),
    DK_IN("PROGRESS_USERDATA", progress_userdata),
    {"VERTICES", 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(DecKw, vertices)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef DK_IN

}  // namespace

// KWO_GrPolyMakeConnArrValid lives with the other connectivity-list helpers
// of the object-graphics primitives (core/oprimitives/op_conn.cpp).

extern "C" KWO_VARIABLE *KWO_mesh_decimate(int argc, KWO_VARIABLE *argv[], char *argk) {
  DecKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_dec_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  const bool newv = kw.vertices != nullptr;
  if (kw.pvert_given) {
    // The two percentages set different stopping rules, so only one of them may be passed.
    if (kw.ppoly_given) KWO_Message(KWO_M_DECIM_BADPERCENT, MSG_LONGJMP);
    if (kw.pvert > 100 || kw.pvert < 0) KWO_Message(KWO_M_DECIM_BADPERCENTVAL, MSG_LONGJMP);
  }
  if (kw.ppoly_given && (kw.ppoly > 100 || kw.ppoly < 0)) KWO_Message(KWO_M_DECIM_BADPERCENTVAL, MSG_LONGJMP);
  for (int i = 0; i < 2; i++) {
    if (!(pargs[i]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(pargs[i], MSG_LONGJMP);
    KWO_VarEnsureSimple(pargs[i]);
  }
  // The new connectivity is stored in the third argument, so it must be a variable and not an
  // expression or constant.
  if (pargs[2]->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(pargs[2], MSG_LONGJMP);
  const KWO_ARRAY *va = pargs[0]->value.arr;
  if (va->n_dim != 2 || va->dim[0] != 3) KWO_Message(KWO_M_DECIM_BADSMOOTHDIMS, MSG_LONGJMP);
  if (pargs[1]->value.arr->n_dim != 1) KWO_Message(KWO_M_CLIP_BADCONN, MSG_LONGJMP);
  KWO_VARIABLE *vv = KWO_VarTypeConvert(pargs[0], TYP_FLOAT);
  // The guard gets the variable only if the conversion made a new one; the caller's own argument
  // must not be freed here.
  TmpGuard vg{vv != pargs[0] ? vv : nullptr};
  KWO_VARIABLE *cv = KWO_VarTypeConvert(pargs[1], TYP_LONG);
  TmpGuard cg{cv != pargs[1] ? cv : nullptr};
  ProgressCall pr;
  pr.setup(kw.progress_callback, kw.progress_percent, kw.progress_object, kw.progress_method, kw.progress_userdata);
  const KWO_MEMINT N = va->dim[1];
  auto *list = reinterpret_cast<KWO_LONG *>(cv->value.arr->data);
  const KWO_MEMINT len = cv->value.arr->n_elts;
  KWO_GrPolyMakeConnArrValid(list, len, N, nullptr, 0);
  // Fan triangles of every polygon.
  std::vector<KWO_LONG> tris;
  conn_walk(list, len, [&tris](KWO_LONG a, KWO_LONG b, KWO_LONG c) {
    // Four numbers per triangle: a pentagon gives three triangles and so 12 numbers.
    tris.insert(tris.end(), {3, a, b, c});
    return true;
  });
  const KWO_MEMINT T = static_cast<KWO_MEMINT>(tris.size() / 4);
  Engine eng(reinterpret_cast<const float *>(vv->value.arr->data), N, tris.data(),
             static_cast<KWO_MEMINT>(tris.size()), newv);
  const bool by_v = kw.pvert_given != 0;
  if (by_v || kw.ppoly_given) {
    const float pct = by_v ? kw.pvert : kw.ppoly;
    // The percentage is the share to keep, cut to a whole number: 25 percent of 201 vertices gives
    // a goal of 50.
    const KWO_MEMINT G = static_cast<KWO_MEMINT>(static_cast<float>(by_v ? N : T) * pct / 100.0f);
    auto live = [&]() { return by_v ? eng.live_vertices() : eng.live_faces(); };
    const KWO_MEMINT C0 = live();
    if (C0 > G) {
      // The report step in 64 bits: (C0 - G) x PROGRESS_PERCENT overflows 32.
      const float S = static_cast<float>((C0 - G) * static_cast<KWO_LONG64>(pr.percent)) / 100.0f;
      // The live count at which the next report is due. With C0 = 200, G = 50 and a step of 10
      // percent, S is 15; the first report follows the first collapse and the threshold then drops
      // to 185.
      float H = static_cast<float>(C0);
      KWO_MEMINT before = -1;
      for (;;) {
        const KWO_MEMINT now = eng.live_vertices();
        // An unchanged vertex count means that the last call found no edge to collapse. The goal
        // may then be out of reach, and without this test the loop would not end.
        if (now == before) break;
        before = now;
        eng.collapse_next();
        // An interrupt, like a callback answering 0, only ends the loop; the mesh reached so far
        // is still returned.
        if (KWO_BailOut(0)) break;
        const KWO_MEMINT C = live();
        bool stop = false;
        auto pct_of = [&]() {
          // Progress towards the goal, rounded: from 200 to a goal of 50, a count of 125 gives 75
          // / 150, or 50 percent.
          return static_cast<int>(static_cast<float>(C0 - C) / static_cast<float>(C0 - G) * 100.0f + 0.5f);
        };
        if (pr.fn && H >= static_cast<float>(C)) {
          if (pr.call(false, pct_of(), true) == 0) stop = true;
          H -= S;
        }
        if (!stop && pr.has_method && H >= static_cast<float>(C)) {
          if (pr.call(true, pct_of(), true) == 0) stop = true;
          H -= S;
        }
        // One collapse can remove several faces, so a face count may end below G.
        if (stop || live() <= G) break;
      }
    }
  }
  std::vector<KWO_LONG> conn;
  std::vector<float> verts;
  eng.result(conn, verts);
  // With no face left the result is a list holding just -1 and a single vertex at the origin, so
  // neither array is empty.
  if (conn.empty()) {
    conn.push_back(-1);
    verts.assign(3, 0.0f);
  }
  KWO_VARIABLE *cres = nullptr, *vres = nullptr;
  std::memcpy(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(conn.size()), KWO_ARR_INI_NOP, &cres), conn.data(),
              conn.size() * sizeof(KWO_LONG));
  TmpGuard crg{cres};
  TmpGuard vrg;
  if (newv) {
    const KWO_MEMINT m = static_cast<KWO_MEMINT>(verts.size() / 3);
    const KWO_MEMINT d[2] = {3, m};
    // A single vertex is returned as a plain vector of three values instead of a 3 x 1 array.
    std::memcpy(KWO_MakeTempArray(TYP_FLOAT, m > 1 ? 2 : 1, d, KWO_ARR_INI_NOP, &vres), verts.data(),
                verts.size() * sizeof(float));
    vrg.v = vres;
    vrg.v = nullptr;
    KWO_VarCopy(vres, kw.vertices);
  }
  // A leading -1 marks the empty mesh, which would otherwise be counted from its list length.
  const KWO_LONG ntri = conn[0] == -1 ? 0 : static_cast<KWO_LONG>(conn.size() / 4);
  crg.v = nullptr;
  KWO_VarCopy(cres, pargs[2]);
  pr.finish();
  return KWO_GettmpLong(ntri);
}

// ---- the engine's steps as exported entries, on one mesh at a time ----
// (MESH_DECIMATE itself keeps its own engine, so a progress callback that
// uses these entries or MESH_DECIMATE again does not disturb it.) Elements
// are named by their numbers: vertices 0 .. N-1, half-edges 2p and 2p+1 of
// pair p, faces and edges in order of creation, heap positions from 0.

namespace {
// The one mesh shared by all entries below. KWO_DecimBuildMesh creates or replaces it and
// KWO_DecimFree drops it; entries that need it raise an error while it is null.
Engine *g_mesh = nullptr;

Engine &mesh_or_fail() {
  if (!g_mesh) KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, "no decimation mesh");
  return *g_mesh;
}
// Does not return for a bad index, because the message jumps out. Negative values are caught
// before the cast, which would turn them into huge ones.
void check_index(long long i, size_t count, const char *what) {
  if (i < 0 || static_cast<size_t>(i) >= count) KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, what);
}
// This and the next three check that there is a mesh and that the number is in range, then hand
// back the engine. Dead items pass, since their numbers remain valid indexes.
Engine &with_vertex(int v) {
  Engine &e = mesh_or_fail();
  check_index(v, e.vert_.size(), "vertex");
  return e;
}
Engine &with_half(int h) {
  Engine &e = mesh_or_fail();
  check_index(h, e.half_.size(), "half-edge");
  return e;
}
Engine &with_face(int f) {
  Engine &e = mesh_or_fail();
  check_index(f, e.face_.size(), "face");
  return e;
}
Engine &with_edge(int x) {
  Engine &e = mesh_or_fail();
  check_index(x, e.edge_.size(), "edge");
  return e;
}
Quadric quadric_of(const double *q) {
  Quadric Q;
  std::copy(q, q + 10, Q.q);
  return Q;
}
}  // namespace

extern "C" void KWO_DecimFree(void) {
  delete g_mesh;
  g_mesh = nullptr;
}

extern "C" void KWO_DecimBuildMesh(const float *verts, const KWO_LONG *tris, KWO_LONG n, KWO_LONG len,
                                   int new_vertices) {
  // The old mesh goes first, so if a check below fails there is no mesh at all rather than a stale
  // one.
  KWO_DecimFree();
  if (n < 0 || len < 0) KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, "vertex count or list length");
  for (KWO_LONG p = 0; p < len;) {  // the walk of the engine, checking vertex numbers first
    const KWO_LONG cnt = tris[p];
    if (cnt == -1) break;
    // Only triangles that the constructor will accept are checked. The steps match its own, so
    // both read the same positions as counts.
    if (cnt == 3 && p + 3 < len)
      for (int k = 1; k <= 3; k++) check_index(tris[p + k], static_cast<size_t>(n), "triangle vertex");
    p += cnt == 3 ? 4 : cnt > 0 ? cnt + 1 : 1;
  }
  g_mesh = new Engine(verts, n, tris, len, new_vertices != 0);
}

// May change the mesh: a missing pair is created, with no faces and without a heap edge until
// KWO_DecimInitCosts runs.
extern "C" int KWO_DecimHalfEdgeFind(int u, int v) {
  Engine &e = with_vertex(u);
  with_vertex(v);
  return e.find(u, v);
}

// Quadrics and edge costs do not take the new face into account until KWO_DecimInitCosts rebuilds
// them.
extern "C" int KWO_DecimFaceCreate(int h1, int h2, int h3) {
  Engine &e = with_half(h1);
  with_half(h2);
  with_half(h3);
  return e.face_create(h1, h2, h3);
}

extern "C" void KWO_DecimFacePlane(double *plane, const double *p1, const double *p2, const double *p3) {
  Engine::plane_of(p1, p2, p3, plane);
}

extern "C" void KWO_DecimFaceRemove(int f) { with_face(f).face_remove(f); }

// Changes only the face list of the pair; the face itself stays live and still names h as its
// side.
extern "C" void KWO_DecimHalfEdgeDropFace(int h, int f) {
  with_face(f);
  with_half(h).half_drop_face(h, f);
}

extern "C" void KWO_DecimHalfEdgeRemove(int h) { with_half(h).half_remove(h); }

extern "C" void KWO_DecimHalfEdgeMerge(int h, int g) {
  with_half(g);
  with_half(h).half_merge(h, g);
}

extern "C" void KWO_DecimVertexDropHalfEdge(int v, int h) {
  with_half(h);
  with_vertex(v).vertex_drop_half(v, h);
}

// Only the linking step of a collapse; KWO_DecimCollapse also handles position, quadric, faces and
// costs.
extern "C" void KWO_DecimVertexMerge(int r, int q) {
  with_vertex(q);
  with_vertex(r).vertex_merge(r, q);
}

// Returns the full number of faces even if only capacity of them were stored, so a call with
// capacity 0 yields the size needed and does not write to list.
extern "C" int KWO_DecimFacesAround(int p, int q, int *list, int capacity) {
  Engine &e = with_vertex(p);
  with_vertex(q);
  Vec got;
  e.faces_around(p, q, got);
  for (size_t i = 0; i < got.size() && static_cast<int>(i) < capacity; i++) list[i] = got[i];
  return static_cast<int>(got.size());
}

// Hands the caller newly allocated arrays, to be released with KWO_MemFree. With no live face both
// pointers are null and both counts 0. If the input vertices were kept, verts stays null and the
// numbers refer to the array given at build time.
extern "C" void KWO_DecimGetResult(float **verts, KWO_LONG **conn, KWO_LONG *n_verts, KWO_LONG *length) {
  Engine &e = mesh_or_fail();
  *verts = nullptr;
  *conn = nullptr;
  *n_verts = 0;
  *length = 0;
  std::vector<KWO_LONG> c;
  std::vector<float> v;
  e.result(c, v);
  if (c.empty()) return;
  *conn = static_cast<KWO_LONG *>(KWO_MemAlloc(c.size() * sizeof(KWO_LONG), "poly_decimate GetResult", MSG_LONGJMP));
  std::memcpy(*conn, c.data(), c.size() * sizeof(KWO_LONG));
  *length = static_cast<KWO_LONG>(c.size());
  if (e.newv_) {
    *n_verts = static_cast<KWO_LONG>(v.size() / 3);
    if (!v.empty()) {
      *verts = static_cast<float *>(KWO_MemAlloc(v.size() * sizeof(float), "poly_decimate GetResult", MSG_RET));
      // This allocation reports failure and returns instead of jumping, so that the connectivity
      // block can be freed before the error is raised.
      if (!*verts) {
        KWO_MemFree(*conn);
        *conn = nullptr;
        KWO_Message(KWO_M_ILLGL_SUBS, MSG_LONGJMP, "poly_decimate GetResult");
      }
      std::memcpy(*verts, v.data(), v.size() * sizeof(float));
    }
  } else {
    *n_verts = 1;
  }
}

// q holds ten coefficients in the order of Quadric::q; no mesh is needed.
extern "C" double KWO_DecimQuadricEval(const double *q, const double *v) { return quadric_of(q).eval(v); }

// Renumbers the edges, so edge numbers obtained earlier no longer hold. Quadrics summed up by
// collapses are replaced by those of the current faces.
extern "C" void KWO_DecimInitCosts(void) { mesh_or_fail().init_costs(); }

extern "C" void KWO_DecimEdgeCost(int x) { with_edge(x).edge_cost(x); }

extern "C" double KWO_DecimPlace(const double *q, int v1, int v2, double *target) {
  Engine &e = with_vertex(v1);
  with_vertex(v2);
  return e.place(quadric_of(q), v1, v2, target);
}

extern "C" void KWO_DecimPlaceChoose(const double *q, const double *p1, const double *p2, int with_midpoint,
                                     double *target) {
  Engine::place_choose(quadric_of(q), p1, p2, with_midpoint != 0, target);
}

// Both matrices are 16 values row by row. Working on local copies allows m and inv to be the same
// array.
extern "C" double KWO_DecimSolve4(const double *m, double *inv) {
  double a[4][4], r[4][4];
  std::memcpy(a, m, sizeof a);
  const double det = Engine::solve4(a, r);
  std::memcpy(inv, r, sizeof r);
  return det;
}

// Not purely a query: it resets face marks and may renew the stored planes of stale faces.
extern "C" double KWO_DecimFlipPenalty(int v1, int v2, const double *target) {
  Engine &e = with_vertex(v1);
  with_vertex(v2);
  return e.flip_penalty(v1, v2, target);
}

// Gives the sum with weight 1; the factor of 1e9 is applied only in init_costs.
extern "C" void KWO_DecimBoundaryQuadric(int h, double *q) {
  Quadric b;
  with_half(h).boundary_quadric(h, b);
  std::copy(b.q, b.q + 10, q);
}

extern "C" void KWO_DecimNormalize(double *v) { normalize(v); }

extern "C" void KWO_DecimCollapseNext(void) { mesh_or_fail().collapse_next(); }

extern "C" void KWO_DecimCollapse(int x) {
  Engine &e = with_edge(x);
  const Edge &ed = e.edge_[static_cast<size_t>(x)];
  // Only an edge between two live vertices can be collapsed.
  if (e.V(ed.v1).id < 0 || e.V(ed.v2).id < 0) return;
  if (ed.pos >= 0) e.edge_remove(x);  // out of the heap first, as the next-collapse step pops it
  e.collapse(x);
  // collapse leaves the vertex count alone, so it is lowered here, just as collapse_next does.
  e.live_v_--;
}

extern "C" void KWO_DecimEdgeRemove(int x) { with_edge(x).edge_remove(x); }

// Moves an entry only away from the root, so it restores order only where the key at i is too
// small for its place.
extern "C" void KWO_DecimHeapSiftDown(int i) {
  Engine &e = mesh_or_fail();
  check_index(i, e.heap_.size(), "heap position");
  e.sift_down(i);
}
