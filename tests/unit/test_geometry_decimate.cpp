// The decimation engine's exported steps: building the half-edge mesh,
// its topological operations, reading it out, the quadric kernels, costs and
// collapses.
#include <gtest/gtest.h>

#include <vector>

#include "kwo/geometry.h"
#include "kwo_test_env.h"

namespace {

class GeometryDecimate : public kwo_test::TempSession {
 protected:
  void TearDown() override {
    KWO_DecimFree();
    kwo_test::TempSession::TearDown();
  }
};

// The unit square (0, 1, 2, 3 counter-clockwise from the origin) as two
// triangles sharing the diagonal 0-2, and a vertex 4 used by none.
const std::vector<float> kSquare{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5};
const std::vector<KWO_LONG> kTwo{3, 0, 1, 2, 3, 0, 2, 3, -1};

struct Result {
  std::vector<float> verts;
  std::vector<KWO_LONG> conn;
  KWO_LONG n_verts = -1;
  bool null_verts = false, null_conn = false;
};
Result read() {
  float *v;
  KWO_LONG *c, nv, len;
  KWO_DecimGetResult(&v, &c, &nv, &len);
  Result r;
  r.n_verts = nv;
  r.null_verts = v == nullptr;
  r.null_conn = c == nullptr;
  if (c) r.conn.assign(c, c + len);
  if (v) r.verts.assign(v, v + 3 * nv);
  if (v) KWO_MemFree(v);
  if (c) KWO_MemFree(c);
  return r;
}

TEST_F(GeometryDecimate, BuildAndReadOut) {
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  Result r = read();
  EXPECT_EQ(r.conn, (std::vector<KWO_LONG>{3, 0, 1, 2, 3, 0, 2, 3}));
  EXPECT_EQ(r.n_verts, 5);  // the unused vertex keeps its place
  EXPECT_EQ(r.verts, kSquare);
  // Five pairs: the diagonal is found, not made again (its halves are 4 and 5).
  EXPECT_EQ(KWO_DecimHalfEdgeFind(2, 0), 4);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(0, 2), 5);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(3, 0), 8);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(1, 3), 10);  // a new pair
  int faces[4];
  EXPECT_EQ(KWO_DecimFacesAround(0, 2, faces, 4), 2);
  EXPECT_EQ(KWO_DecimFacesAround(1, 1, faces, 4), 1);
  EXPECT_EQ(faces[0], 0);
  // Subset mode: input indices, no vertices, a vertex count of 1.
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 0);
  r = read();
  EXPECT_EQ(r.conn, (std::vector<KWO_LONG>{3, 0, 1, 2, 3, 0, 2, 3}));
  EXPECT_TRUE(r.null_verts);
  EXPECT_EQ(r.n_verts, 1);
  // All faces removed: nothing to read.
  KWO_DecimFaceRemove(0);
  KWO_DecimFaceRemove(1);
  KWO_DecimFaceRemove(1);
  r = read();
  EXPECT_TRUE(r.null_conn && r.null_verts);
  EXPECT_EQ(r.n_verts, 0);
  EXPECT_TRUE(r.conn.empty());
  // Bad numbers and no mesh are refused with a message.
  EXPECT_EQ(kwo_test::jump_text([] { KWO_DecimHalfEdgeFind(0, 9); }), "Out of range subscript encountered: vertex.");
  const std::vector<KWO_LONG> bad{3, 0, 1, 7};
  EXPECT_EQ(kwo_test::jump_text([&] { KWO_DecimBuildMesh(kSquare.data(), bad.data(), 5, 4, 1); }),
            "Out of range subscript encountered: triangle vertex.");
  EXPECT_NE(kwo_test::jump_text([] { KWO_DecimCollapseNext(); }), "");
}

TEST_F(GeometryDecimate, TopologyOperations) {
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 0);
  // The diagonal holds both faces: dropping one keeps the pair, dropping
  // both removes it (finding it again makes a new pair).
  KWO_DecimHalfEdgeDropFace(4, 0);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(2, 0), 4);
  KWO_DecimHalfEdgeDropFace(4, 1);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(2, 0), 10);
  // A face made on existing sides is read out with the others.
  const int f = KWO_DecimFaceCreate(KWO_DecimHalfEdgeFind(1, 2), KWO_DecimHalfEdgeFind(2, 3),
                                    KWO_DecimHalfEdgeFind(3, 1));
  EXPECT_EQ(f, 2);
  EXPECT_EQ(read().conn, (std::vector<KWO_LONG>{3, 0, 1, 2, 3, 0, 2, 3, 3, 1, 2, 3}));
  // Merging vertex 1 into 0 moves its half-edges: its faces now start there.
  KWO_DecimVertexMerge(1, 0);
  EXPECT_EQ(read().conn, (std::vector<KWO_LONG>{3, 0, 0, 2, 3, 0, 2, 3, 3, 0, 2, 3}));
  // A removed pair is made anew; merging a pair moves its faces.
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  KWO_DecimHalfEdgeRemove(0);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(0, 1), 10);
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  KWO_DecimHalfEdgeMerge(2, 8);  // side 1->2 of face 0 onto the pair 3-0
  int faces[4];
  KWO_DecimHalfEdgeDropFace(8, 1);
  EXPECT_EQ(KWO_DecimHalfEdgeFind(3, 0), 8);  // still holds face 0
  EXPECT_EQ(KWO_DecimHalfEdgeFind(1, 2), 10);
  // A vertex that loses all its half-edges is removed.
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  EXPECT_EQ(KWO_DecimFacesAround(1, 1, faces, 4), 1);
  KWO_DecimVertexDropHalfEdge(1, 1);
  KWO_DecimVertexDropHalfEdge(1, 2);
  EXPECT_EQ(KWO_DecimFacesAround(1, 1, faces, 4), 0);
  EXPECT_EQ(read().n_verts, 4);
}

TEST_F(GeometryDecimate, Kernels) {
  const double z1[10] = {0, 0, 0, 0, 0, 0, 0, 1, -1, 1};  // the plane z = 1
  const double p[3] = {0, 0, 3};
  EXPECT_EQ(KWO_DecimQuadricEval(z1, p), 4);
  double pl[4];
  const double a[3] = {0, 0, 2}, b[3] = {3, 0, 2}, c[3] = {0, 5, 2};
  KWO_DecimFacePlane(pl, a, b, c);
  EXPECT_EQ(pl[0], 0);
  EXPECT_EQ(pl[1], 0);
  EXPECT_EQ(pl[2], 1);
  EXPECT_EQ(pl[3], -2);
  double v[3] = {3, 4, 0}, zero[3] = {0, 0, 0};
  KWO_DecimNormalize(v);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  EXPECT_DOUBLE_EQ(v[1], 0.8);
  KWO_DecimNormalize(zero);
  EXPECT_EQ(zero[0], 0);
  // The plane x = 0: equal errors at +-1 go to the second point, the
  // midpoint wins when allowed.
  const double x0[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {-1, 0, 0};
  double t[3];
  KWO_DecimPlaceChoose(x0, p1, p2, 0, t);
  EXPECT_EQ(t[0], -1);
  KWO_DecimPlaceChoose(x0, p1, p2, 1, t);
  EXPECT_EQ(t[0], 0);
  const double m[16] = {2, 0, 0, 1, 0, 0, 4, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  double inv[16];
  EXPECT_DOUBLE_EQ(KWO_DecimSolve4(m, inv), -8);
  const double want[16] = {0.5, 0, 0, -0.5, 0, 0, 1, 0, 0, 0.25, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; i++) EXPECT_DOUBLE_EQ(inv[i], want[i]) << i;
  const double sing[16] = {1, 2, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(KWO_DecimSolve4(sing, inv), 0);
}

TEST_F(GeometryDecimate, CostsAndCollapses) {
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  // Boundary side 0->1 of face 0 (normal +z): the plane y = 0.
  double q[10];
  KWO_DecimBoundaryQuadric(0, q);
  for (int i = 0; i < 10; i++) EXPECT_EQ(q[i], i == 4 ? 1 : 0) << i;
  // Moving 0 and 1 to (2, 2) turns face (0, 2, 3) over; to the origin it does not.
  const double far[3] = {2, 2, 0}, origin[3] = {0, 0, 0};
  EXPECT_EQ(KWO_DecimFlipPenalty(0, 1, far), 1e9);
  EXPECT_EQ(KWO_DecimFlipPenalty(0, 1, origin), 0);
  // A flat quadric: the edge's own fallback point, on the edge.
  const double flat[10] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  double t[3];
  EXPECT_EQ(KWO_DecimPlace(flat, 0, 2, t), 0);
  EXPECT_EQ(t[2], 0);
  EXPECT_EQ(t[0], t[1]);
  // Collapsing step by step equals collapsing after the costs were made
  // again, re-costed edge by edge and the heap repaired.
  std::vector<Result> steps;
  for (int k = 0; k < 3; k++) {
    KWO_DecimCollapseNext();
    steps.push_back(read());
  }
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  KWO_DecimInitCosts();
  for (int x = 0; x < 5; x++) KWO_DecimEdgeCost(x);
  KWO_DecimHeapSiftDown(0);
  for (int k = 0; k < 3; k++) {
    KWO_DecimCollapseNext();
    const Result r = read();
    EXPECT_EQ(r.conn, steps[k].conn) << k;
    EXPECT_EQ(r.verts, steps[k].verts) << k;
  }
  EXPECT_EQ(steps[0].conn.size(), 4u);  // the first collapse takes one triangle
  EXPECT_TRUE(steps[2].conn.empty());
  // With every edge removed there is nothing to collapse.
  KWO_DecimBuildMesh(kSquare.data(), kTwo.data(), 5, 9, 1);
  for (int x = 0; x < 5; x++) KWO_DecimEdgeRemove(x);
  KWO_DecimCollapseNext();
  EXPECT_EQ(read().conn.size(), 8u);
  // A chosen edge: collapsing the isolated triangle's edge removes it.
  const std::vector<KWO_LONG> one{3, 0, 1, 2};
  KWO_DecimBuildMesh(kSquare.data(), one.data(), 3, 4, 0);
  KWO_DecimCollapse(0);
  EXPECT_TRUE(read().conn.empty());
  EXPECT_EQ(kwo_test::jump_text([] { KWO_DecimHeapSiftDown(3); }), "Out of range subscript encountered: heap position.");
}

}  // namespace
