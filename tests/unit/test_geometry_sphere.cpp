// The exported spherical triangulation and interpolation entries: list
// layouts of small triangulations, point location, the rotation, arc and
// blend kernels, gradient estimates and interpolation against an analytic
// function, with the gradients from a table and estimated on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kwo/geometry.h"
#include "kwo_test_env.h"

namespace {

class GeometrySphere : public kwo_test::TempSession {};

struct Tri {
  std::vector<double> x, y, z;
  std::vector<KWO_LONG> iadj, iend;
  KWO_LONG status = -9;
  KWO_LONG n() const { return static_cast<KWO_LONG>(x.size()); }
  void add(double a, double b, double c) {
    const double r = std::sqrt(a * a + b * b + c * c);
    x.push_back(a / r);
    y.push_back(b / r);
    z.push_back(c / r);
  }
  void build() {
    iadj.assign(6 * x.size(), 0);
    iend.assign(x.size(), 0);
    KWO_SphTriangulate(n(), x.data(), y.data(), z.data(), iadj.data(), iend.data(), &status);
  }
  std::vector<KWO_LONG> list(int k) const {
    const int first = k == 1 ? 0 : iend[k - 2];
    return std::vector<KWO_LONG>(iadj.begin() + first, iadj.begin() + iend[k - 1]);
  }
};

// Nodes spread evenly over the sphere (a Fibonacci spiral).
Tri spiral(int n) {
  Tri t;
  for (int i = 0; i < n; i++) {
    const double zz = 1 - (2 * i + 1.0) / n, r = std::sqrt(1 - zz * zz), phi = i * 2.399963229728653;
    t.add(r * std::cos(phi), r * std::sin(phi), zz);
  }
  t.build();
  return t;
}

// Analytic data and its surface gradient: f = z + x*y.
double f_of(double x, double y, double z) { return z + x * y; }
void f_grad(double x, double y, double z, double g[3]) {
  const double e[3] = {y, x, 1};  // Euclidean gradient
  const double d = e[0] * x + e[1] * y + e[2] * z;
  g[0] = e[0] - d * x;
  g[1] = e[1] - d * y;
  g[2] = e[2] - d * z;
}

TEST_F(GeometrySphere, SmallTriangulations) {
  Tri ccw;
  ccw.add(1, 0, 0);
  ccw.add(0, 1, 0);
  ccw.add(0, 0, 1);
  ccw.build();
  EXPECT_EQ(ccw.status, 0);
  EXPECT_EQ(ccw.iadj, (std::vector<KWO_LONG>{2, 3, 0, 3, 1, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ccw.iend, (std::vector<KWO_LONG>{3, 6, 9}));
  Tri cw;
  cw.add(1, 0, 0);
  cw.add(0, 0, 1);
  cw.add(0, 1, 0);
  cw.build();
  EXPECT_EQ(cw.list(1), (std::vector<KWO_LONG>{3, 2, 0}));
  EXPECT_EQ(cw.list(2), (std::vector<KWO_LONG>{1, 3, 0}));
  EXPECT_EQ(cw.list(3), (std::vector<KWO_LONG>{2, 1, 0}));
  Tri line;
  line.add(1, 0, 0);
  line.add(0, 1, 0);
  line.add(1, 1, 0);
  line.build();
  EXPECT_EQ(line.status, 2);
  Tri two;
  two.add(1, 0, 0);
  two.add(0, 1, 0);
  two.build();
  EXPECT_EQ(two.status, 1);
  Tri oct;
  for (int s : {1, -1})
    for (int a = 0; a < 3; a++) oct.add(a == 0 ? s : 0, a == 1 ? s : 0, a == 2 ? s : 0);
  oct.build();
  EXPECT_EQ(oct.status, 0);
  for (int k = 1; k <= 6; k++) {
    const auto l = oct.list(k);
    ASSERT_EQ(l.size(), 4u) << k;
    for (KWO_LONG v : l) EXPECT_TRUE(v != 0 && v != k && v != (k + 2) % 6 + 1) << k;  // no 0, not the antipode
  }
}

TEST_F(GeometrySphere, Locate) {
  Tri oct;
  for (int s : {1, -1})
    for (int a = 0; a < 3; a++) oct.add(a == 0 ? s : 0, a == 1 ? s : 0, a == 2 ? s : 0);
  oct.build();
  const double r = 1 / std::sqrt(1 + 4 + 9.0);
  const double p[3] = {1 * r, 2 * r, 3 * r};  // in the face (+x, +y, +z)
  double b1 = 0, b2 = 0, b3 = 0;
  KWO_LONG i1, i2, i3;
  KWO_SphLocate(5, p, oct.x.data(), oct.y.data(), oct.z.data(), oct.iadj.data(), oct.iend.data(), &b1, &b2, &b3, &i1,
                &i2, &i3, oct.n());
  ASSERT_NE(i3, 0);
  // The weights reproduce the point from its triangle's corners.
  const KWO_LONG ii[3] = {i1, i2, i3};
  const double bb[3] = {b1, b2, b3};
  double q[3] = {0, 0, 0};
  for (int j = 0; j < 3; j++) {
    EXPECT_GE(bb[j], 0);
    q[0] += bb[j] * oct.x[ii[j] - 1];
    q[1] += bb[j] * oct.y[ii[j] - 1];
    q[2] += bb[j] * oct.z[ii[j] - 1];
  }
  for (int j = 0; j < 3; j++) EXPECT_NEAR(q[j] / (b1 + b2 + b3), p[j] / (r * 6), 1e-12);
  // Outside a single triangle: i3 = 0 and the barycentric values untouched.
  Tri one;
  one.add(1, 0, 0);
  one.add(0, 1, 0);
  one.add(0, 0, 1);
  one.build();
  const double away[3] = {-1, 0, 0};
  b1 = b2 = b3 = 7;
  KWO_SphLocate(1, away, one.x.data(), one.y.data(), one.z.data(), one.iadj.data(), one.iend.data(), &b1, &b2, &b3,
                &i1, &i2, &i3, one.n());
  EXPECT_EQ(i3, 0);
  EXPECT_NE(i1, 0);
  EXPECT_EQ(b1 + b2 + b3, 21);
}

TEST_F(GeometrySphere, Kernels) {
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, mx[3] = {-1, 0, 0};
  EXPECT_DOUBLE_EQ(KWO_SphArcLength(ex, ey), M_PI / 2);
  EXPECT_EQ(KWO_SphArcLength(ex, ex), 0);
  EXPECT_EQ(KWO_SphArcLength(ex, mx), M_PI);
  // Givens: |a| > |b| keeps s in b; otherwise b holds 1/c.
  double a = 4, b = 3, c, s;
  KWO_Givens_d(&a, &b, &c, &s);
  EXPECT_DOUBLE_EQ(a, 5);
  EXPECT_DOUBLE_EQ(c, 0.8);
  EXPECT_DOUBLE_EQ(s, 0.6);
  EXPECT_DOUBLE_EQ(b, 0.6);
  a = 3, b = 4;
  KWO_Givens_d(&a, &b, &c, &s);
  EXPECT_DOUBLE_EQ(a, 5);
  EXPECT_DOUBLE_EQ(c, 0.6);
  EXPECT_DOUBLE_EQ(b, 1 / 0.6);
  a = 2, b = 0;
  KWO_Givens_d(&a, &b, &c, &s);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(s, 0);
  // Hermite along the arc x -> y: the ends are exact; with data z + xy (0 at
  // both ends, tangential slopes 1 and -1) the midpoint is the cubic's
  // (pi/2) * 0.25 * (0.5 + 0.5) = pi/8.
  double g1[3], g2[3], f, g[3], gn;
  f_grad(1, 0, 0, g1);
  f_grad(0, 1, 0, g2);
  KWO_SphArcHermite(ex, ex, ey, 0, 0, g1, g2, &f, g, &gn);
  EXPECT_NEAR(f, 0, 1e-15);
  const double h = std::sqrt(0.5), mid[3] = {h, h, 0};
  KWO_SphArcHermite(mid, ex, ey, 0, 0, g1, g2, &f, g, &gn);
  EXPECT_NEAR(f, M_PI / 8, 1e-15);
  EXPECT_DOUBLE_EQ(gn, 1);  // the normal (z) derivative, linear along the arc
  EXPECT_EQ(kwo_test::jump_text([&] { KWO_SphArcHermite(ex, ex, ex, 0, 0, g1, g2, &f, g, &gn); }),
            "Points are co-linear, no solution.");
  // Blend at a vertex: the vertex's value and gradient; inside, no gradient.
  const double ez[3] = {0, 0, 1}, g3[3] = {1, 0, 0};
  double gout[3] = {9, 9, 9}, v;
  KWO_SphTriangleBlend(0, 1, 0, ex, ey, ez, 1, 2, 3, g1, g2, g3, 1, &v, gout);
  EXPECT_EQ(v, 2);
  for (int j = 0; j < 3; j++) EXPECT_EQ(gout[j], g2[j]);
  double gin[3] = {9, 9, 9};
  const double zero[3] = {0, 0, 0};
  KWO_SphTriangleBlend(1 / 3.0, 1 / 3.0, 1 / 3.0, ex, ey, ez, 5, 5, 5, zero, zero, zero, 1, &v, gin);
  EXPECT_NEAR(v, 5, 1e-12);
  EXPECT_EQ(gin[0], 9);
}

TEST_F(GeometrySphere, NextNearestAndGradient) {
  Tri t = spiral(400);
  ASSERT_EQ(t.status, 0);
  // Nodes come out in order of increasing distance, each a neighbour of an earlier one.
  KWO_LONG npts[6] = {100}, st;
  double prev = -1;
  for (KWO_LONG l = 2; l <= 6; l++) {
    double d;
    KWO_SphNextNearest(t.x.data(), t.y.data(), t.z.data(), t.iadj.data(), t.iend.data(), l, npts, &d, &st, t.n());
    EXPECT_EQ(st, 0);
    const KWO_LONG c = npts[l - 1];
    EXPECT_DOUBLE_EQ(d, -(t.x[99] * t.x[c - 1] + t.y[99] * t.y[c - 1] + t.z[99] * t.z[c - 1]));
    EXPECT_GE(d, prev);
    prev = d;
  }
  double d;
  KWO_SphNextNearest(t.x.data(), t.y.data(), t.z.data(), t.iadj.data(), t.iend.data(), 1, npts, &d, &st, t.n());
  EXPECT_EQ(st, 1);
  // Gradients of z + xy against the analytic ones.
  std::vector<double> w(400);
  for (int i = 0; i < 400; i++) w[i] = f_of(t.x[i], t.y[i], t.z[i]);
  double worst = 0;
  for (KWO_LONG k = 1; k <= 400; k += 7) {
    double g[3], ga[3];
    KWO_SphGradient(t.n(), k, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(), g, &st);
    ASSERT_GE(st, 9);
    f_grad(t.x[k - 1], t.y[k - 1], t.z[k - 1], ga);
    for (int j = 0; j < 3; j++) worst = std::max(worst, std::fabs(g[j] - ga[j]));
  }
  EXPECT_LT(worst, 0.02);
  double g[3];
  for (KWO_LONG k : {0, 401}) {
    KWO_SphGradient(t.n(), k, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(), g, &st);
    EXPECT_EQ(st, -1);
  }
  Tri small = spiral(6);
  KWO_SphGradient(small.n(), 1, small.x.data(), small.y.data(), small.z.data(), w.data(), small.iadj.data(),
                  small.iend.data(), g, &st);
  EXPECT_EQ(st, -1);
}

TEST_F(GeometrySphere, InterpolateTableAndOnDemand) {
  Tri t = spiral(500);
  ASSERT_EQ(t.status, 0);
  std::vector<double> w(500), table(1500);
  for (int i = 0; i < 500; i++) w[i] = f_of(t.x[i], t.y[i], t.z[i]);
  KWO_LONG st;
  for (KWO_LONG k = 1; k <= 500; k++)
    KWO_SphGradient(t.n(), k, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(),
                    &table[3 * (k - 1)], &st);
  double worst = 0;
  KWO_LONG ist1 = 1, ist0 = 1;
  for (int i = 0; i < 60; i++) {
    const double lat = -1.5 + 3.0 * i / 59, lon = -3.1 + 0.37 * i;
    double v1 = 0, v0 = 0;
    KWO_SphInterpolate(t.n(), lat, lon, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(), 1,
                       table.data(), &ist1, &v1, &st);
    ASSERT_EQ(st, 0);
    KWO_SphInterpolate(t.n(), lat, lon, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(), 0,
                       nullptr, &ist0, &v0, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(v0, v1) << i;  // the estimate on demand is the table's estimate
    const double cl = std::cos(lat);
    worst = std::max(worst, std::fabs(v0 - f_of(cl * std::cos(lon), cl * std::sin(lon), std::sin(lat))));
  }
  EXPECT_LT(worst, 2e-3);
  // Bad flag, start node or a flag of 0 with fewer than 7 nodes: -1, value kept.
  double v = 42;
  KWO_LONG ist = 1;
  KWO_SphInterpolate(t.n(), 0, 0, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(), 2,
                     table.data(), &ist, &v, &st);
  EXPECT_EQ(st, -1);
  ist = 0;
  KWO_SphInterpolate(t.n(), 0, 0, t.x.data(), t.y.data(), t.z.data(), w.data(), t.iadj.data(), t.iend.data(), 1,
                     table.data(), &ist, &v, &st);
  EXPECT_EQ(st, -1);
  Tri small = spiral(6);
  ist = 1;
  KWO_SphInterpolate(small.n(), 0, 0, small.x.data(), small.y.data(), small.z.data(), w.data(), small.iadj.data(),
                     small.iend.data(), 0, nullptr, &ist, &v, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(v, 42);
}

TEST_F(GeometrySphere, ShiftBlock) {
  std::vector<KWO_LONG> a{1, 2, 3, 4, 5, 0, 0};
  KWO_SphShiftBlock(2, 4, 2, a.data());  // up: last entry first
  EXPECT_EQ(a, (std::vector<KWO_LONG>{1, 2, 3, 2, 3, 4, 0}));
  KWO_SphShiftBlock(4, 6, -3, a.data());  // down: first entry first
  EXPECT_EQ(a, (std::vector<KWO_LONG>{2, 3, 4, 2, 3, 4, 0}));
  const auto before = a;
  KWO_SphShiftBlock(5, 4, 1, a.data());
  KWO_SphShiftBlock(1, 7, 0, a.data());
  EXPECT_EQ(a, before);
}

TEST_F(GeometrySphere, InteriorAndBoundaryInsertion) {
  // The counter-clockwise triangle (1, 2, 3) as lists.
  const std::vector<KWO_LONG> tri{2, 3, 0, 3, 1, 0, 1, 2, 0};
  std::vector<KWO_LONG> iadj(24, 0), iend{3, 6, 9, 0};
  std::copy(tri.begin(), tri.end(), iadj.begin());
  KWO_SphAddInteriorNode(4, 1, 2, 3, iadj.data(), iend.data());
  EXPECT_EQ(std::vector<KWO_LONG>(iadj.begin(), iadj.begin() + 15),
            (std::vector<KWO_LONG>{2, 4, 3, 0, 3, 4, 1, 0, 1, 4, 2, 0, 1, 2, 3}));
  EXPECT_EQ(iend, (std::vector<KWO_LONG>{4, 8, 12, 15}));
  // Node 4 outside the arc 1 -> 3 (the chain from 1 to its last neighbour 3).
  std::fill(iadj.begin(), iadj.end(), 0);
  std::copy(tri.begin(), tri.end(), iadj.begin());
  iend = {3, 6, 9, 0};
  EXPECT_EQ(KWO_SphAddBoundaryNode(4, 1, 3, iadj.data(), iend.data(), 4), 0);
  EXPECT_EQ(std::vector<KWO_LONG>(iadj.begin(), iadj.begin() + 14),
            (std::vector<KWO_LONG>{2, 3, 4, 0, 3, 1, 0, 4, 1, 2, 0, 1, 3, 0}));
  EXPECT_EQ(iend, (std::vector<KWO_LONG>{4, 7, 11, 14}));
  // A list naming a node that is not there is refused.
  EXPECT_EQ(kwo_test::jump_text([&] { KWO_SphAddInteriorNode(4, 1, 2, 9, iadj.data(), iend.data()); }),
            "Spherical triangulation failed.");
}

TEST_F(GeometrySphere, SwapArc) {
  Tri oct;
  for (int s : {1, -1})
    for (int a = 0; a < 3; a++) oct.add(a == 0 ? s : 0, a == 1 ? s : 0, a == 2 ? s : 0);
  oct.build();
  // The triangle (6, io2, io1) and, across io1-io2, (io1, io2, in1).
  const KWO_LONG io2 = oct.list(6)[0], io1 = oct.list(6)[1];
  const auto l2 = oct.list(io2);
  const size_t at = std::find(l2.begin(), l2.end(), io1) - l2.begin();
  const KWO_LONG in1 = l2[at == 0 ? l2.size() - 1 : at - 1];
  KWO_SphSwapArc(in1, 6, io1, io2, oct.iadj.data(), oct.iend.data());
  auto has = [&](int k, KWO_LONG v) {
    const auto l = oct.list(k);
    return std::find(l.begin(), l.end(), v) != l.end();
  };
  EXPECT_FALSE(has(io1, io2));
  EXPECT_FALSE(has(io2, io1));
  EXPECT_TRUE(has(in1, 6));
  const auto l6 = oct.list(6);
  ASSERT_EQ(l6.size(), 5u);
  EXPECT_EQ(l6[0], io2);
  EXPECT_EQ(l6[1], in1);
  EXPECT_EQ(l6[2], io1);
  EXPECT_EQ(oct.iend[5], 24);  // one arc out, one in
}

TEST_F(GeometrySphere, AddNodeInPlaceMatchesWholeBuild) {
  // Spiral nodes shuffled so that insertion meets interior, boundary and
  // covering cases; the octahedron's fourth node sees every boundary arc.
  for (int n : {6, 40, 300}) {
    Tri whole;
    if (n == 6) {
      for (int s : {1, -1})
        for (int a = 0; a < 3; a++) whole.add(a == 0 ? s : 0, a == 1 ? s : 0, a == 2 ? s : 0);
    } else {
      Tri sp = spiral(n);
      for (int i = 0; i < n; i++) {
        const int j = (i * 37) % n;  // n is coprime with 37
        whole.add(sp.x[j], sp.y[j], sp.z[j]);
      }
    }
    whole.build();
    ASSERT_EQ(whole.status, 0) << n;
    Tri first;
    for (int i = 0; i < 3; i++) first.add(whole.x[i], whole.y[i], whole.z[i]);
    first.build();
    std::vector<KWO_LONG> iadj(6 * static_cast<size_t>(n), 0), iend(static_cast<size_t>(n), 0);
    std::copy(first.iadj.begin(), first.iadj.begin() + 9, iadj.begin());
    std::copy(first.iend.begin(), first.iend.end(), iend.begin());
    for (KWO_LONG k = 4; k <= n; k++) {
      KWO_LONG st = -9;
      KWO_SphAddNode(k, whole.x.data(), whole.y.data(), whole.z.data(), iadj.data(), iend.data(), &st, n);
      ASSERT_EQ(st, 0) << n << " " << k;
    }
    EXPECT_EQ(iend, whole.iend) << n;
    EXPECT_EQ(std::vector<KWO_LONG>(iadj.begin(), iadj.begin() + iend.back()),
              std::vector<KWO_LONG>(whole.iadj.begin(), whole.iadj.begin() + iend.back()))
        << n;
  }
  // Four nodes on the equator (the first three given as a triangle): the
  // fourth cannot be placed and nothing changes.
  std::vector<KWO_LONG> iadj{2, 3, 0, 3, 1, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, iend{3, 6, 9, 0};
  const double gx[4] = {1, 0, -1, 0}, gy[4] = {0, 1, 0, -1}, gz[4] = {0, 0, 0, 0};
  KWO_LONG st = -9;
  KWO_SphAddNode(4, gx, gy, gz, iadj.data(), iend.data(), &st, 4);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(iend[2], 9);
}

}  // namespace
