// Polyline label internals: connectivity counts, cumulative lengths, points
// at a fraction, box crossings, and the gapped connectivity cut around a
// symbol label (the box from the symbol's own bounds).
#include <cmath>
#include <vector>

#include "kwo/og_symbol.h"
#include "ograph/og_util.h"
#include "oprimitives/op_polyline_labels.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

igPolylineGeom geom(const std::vector<float> &xy, const std::vector<int32_t> *conn = nullptr) {
  igPolylineGeom g;
  g.data = xy.data();
  g.precision = 0;
  g.dimension = 2;
  g.vertex_count = static_cast<int32_t>(xy.size() / 2);
  if (conn) {
    g.conn = conn->data();
    g.conn_length = static_cast<int32_t>(conn->size());
  }
  return g;
}

TEST(OpPolylineLabels, ConnCountStopsAtEndAndOverrun) {
  const std::vector<int32_t> a = {2, 0, 1, 0, 3, 4, 5, 6, -1};
  EXPECT_EQ(igConnCountPolylines(a.data(), static_cast<int64_t>(a.size())), 2);
  const std::vector<int32_t> b = {2, 0, 1, 5, 3};
  EXPECT_EQ(igConnCountPolylines(b.data(), 5), 1);
}

TEST(OpPolylineLabels, SegmentLengthsNormalized) {
  const std::vector<float> xy = {0, 0, 3, 4, 3, 10};
  double total = 0;
  std::vector<double> L = igPolylineSegmentLengths(geom(xy), 0, true, &total);
  ASSERT_EQ(L.size(), 3u);
  EXPECT_DOUBLE_EQ(total, 11.0);
  EXPECT_DOUBLE_EQ(L[0], 0.0);
  EXPECT_NEAR(L[1], 5.0 / 11.0, 1e-15);
  EXPECT_EQ(L[2], 1.0);
  // The second polyline of a list: its own vertices only.
  const std::vector<int32_t> conn = {2, 0, 1, 2, 1, 2};
  L = igPolylineSegmentLengths(geom(xy, &conn), 3, false, &total);
  EXPECT_DOUBLE_EQ(total, 6.0);
}

TEST(OpPolylineLabels, ZeroLengthPolyline) {
  const std::vector<float> xy = {2, 2, 2, 2, 2, 2};
  std::vector<double> L = igPolylineSegmentLengths(geom(xy), 0, true, nullptr);
  EXPECT_EQ(L[2], 1.0);
  EXPECT_FALSE(std::isfinite(L[1]));
  // A label on it sits on the first vertex, not on a NaN.
  double p[3];
  igPolylinePointAtFraction(geom(xy), 0, L, 0.5, p, nullptr, nullptr);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], 2.0);
}

TEST(OpPolylineLabels, PointAtFraction) {
  const std::vector<float> xy = {0, 0, 3, 4, 3, 10};
  const std::vector<double> L = igPolylineSegmentLengths(geom(xy), 0, true, nullptr);
  struct Row {
    double t, x, y, local;
    int64_t seg;
  } rows[] = {{0.5, 3, 4.5, 0.5 / 6, 1}, {0.25, 1.65, 2.2, 0.55, 0}, {-1, 0, 0, 0, 0}, {2, 3, 10, 1, 1}};
  for (const Row &r : rows) {
    double p[3], f;
    int64_t k;
    igPolylinePointAtFraction(geom(xy), 0, L, r.t, p, &f, &k);
    EXPECT_NEAR(p[0], r.x, 1e-12) << r.t;
    EXPECT_NEAR(p[1], r.y, 1e-12) << r.t;
    EXPECT_EQ(p[2], 0.0);
    EXPECT_NEAR(f, r.local, 1e-12) << r.t;
    EXPECT_EQ(k, r.seg) << r.t;
  }
}

TEST(OpPolylineLabels, BoxCrossing) {
  struct Row {
    double a[3], b[3];
    int hit;
    double s;
  } rows[] = {
      {{-1, 0.5, 0.5}, {0.5, 0.5, 0.5}, 1, 2.0 / 3},  // enters through x = 0
      {{0.5, 0.5, 0.5}, {0.5, 3, 0.5}, 1, 0.2},       // leaves through y = 1
      {{0.5, 0.5, -2}, {0.5, 0.5, 0.5}, 1, 0.8},      // z = 0
      {{2, 2, 2}, {3, 3, 3}, 0, 0},                   // misses
  };
  for (const Row &r : rows) {
    double s = -1;
    EXPECT_EQ(igLabelBoxCrossing(r.a, r.b, &s), r.hit);
    EXPECT_NEAR(s, r.s, 1e-12);
  }
}

class OpPolylineGaps : public kwo_test::Session {};

// A symbol label on the straight line (0,0)-(10,0) at the given fraction;
// answers the record after the cut.
struct Cut {
  std::vector<int32_t> gapped;
  std::vector<float> ends;
  double xlo = 0, xhi = 0;
};
Cut cut(double size, float offset, UCHAR nogap) {
  const KWO_HVID sid = kwo_test::new_object("KWOgrSymbol");
  KWO_HEAPVAR *sym = KWO_ogObject(sid);
  *og::lng(sym, "FLAGS") = (*og::lng(sym, "FLAGS") & ~0xFF) | 6;
  double *sz = static_cast<double *>(KWO_ogTag(sym, "SIZE"));
  sz[0] = sz[1] = sz[2] = size;
  const std::vector<float> xy = {0, 0, 10, 0};
  const igPolylineGeom g = geom(xy);
  igPolylineLabelInfo *r = igPolylineLabelInfoNew(g, 1, 1, 0, false);
  r->offset[0] = offset;
  r->is_text[0] = 0;
  igLabeledPolyline e;
  e.label_count = 1;
  e.lengths = igPolylineSegmentLengths(g, 0, true, &e.total);
  r->lines.push_back(e);
  double pos[3];
  igPolylinePointAtFraction(g, 0, e.lengths, offset, pos, nullptr, nullptr);
  for (int j = 0; j < 3; ++j) r->sym_pos[j] = pos[j];
  r->sym_dir = {1, 0, 0};
  r->sym_up = {0, 1, 0};
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = sid;
  igLabelObjectScan scan;
  EXPECT_EQ(igPolylineScanLabelObjects(&v, &scan), 1);
  igLabelLayouts lay;
  lay.entry.assign(1, nullptr);
  lay.dims.assign(2, 0.0);
  igPolylineComputeLabels(g, r, scan, nullptr, &nogap, 1, 0, lay, nullptr);
  Cut c{r->gapped, r->ends_f};
  double corners[8][3];
  igSymbolGetBounds(sym, pos, r->sym_dir.data(), r->sym_up.data(), 0.2, corners);
  c.xlo = c.xhi = corners[0][0];
  for (auto &k : corners) c.xlo = std::min(c.xlo, k[0]), c.xhi = std::max(c.xhi, k[0]);
  igPolylineLabelInfoFree(r);
  kwo_test::destroy(sid);
  return c;
}

TEST_F(OpPolylineGaps, OneGapSplitsTheLine) {
  const Cut c = cut(1.0, 0.5f, 0);
  // [a0 + 2, 0..a0, N] [c - a1, N + 1, a1 + 1..c - 1] with N = 2 vertices
  EXPECT_EQ(c.gapped, (std::vector<int32_t>{2, 0, 2, 2, 3, 1}));
  ASSERT_EQ(c.ends.size(), 4u);
  EXPECT_LT(c.xlo, 5.0);
  EXPECT_NEAR(c.ends[0], c.xlo, 1e-5);
  EXPECT_NEAR(c.ends[2], c.xhi, 1e-5);
  EXPECT_EQ(c.ends[1], 0.0f);
}

TEST_F(OpPolylineGaps, NoGapByteKeepsTheLine) {
  const Cut c = cut(1.0, 0.5f, 1);
  EXPECT_EQ(c.gapped, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_TRUE(c.ends.empty());
}

TEST_F(OpPolylineGaps, BoxHoldingTheWholeLine) {
  const Cut c = cut(100.0, 0.5f, 0);
  // Gap [0, 1]: a strip of the first vertex and the first end point, and
  // one of the second end point and the last vertex.
  EXPECT_EQ(c.gapped, (std::vector<int32_t>{2, 0, 2, 2, 3, 1}));
  ASSERT_EQ(c.ends.size(), 4u);
  EXPECT_EQ(c.ends[0], 0.0f);
  EXPECT_EQ(c.ends[2], 10.0f);
}

TEST_F(OpPolylineGaps, ZeroSizeBoxCutsNothing) {
  const Cut c = cut(0.0, 0.5f, 0);
  EXPECT_EQ(c.gapped, (std::vector<int32_t>{2, 0, 1}));
}

}  // namespace
