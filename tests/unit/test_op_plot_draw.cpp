// KWOgrPlot drawing on a recording stand-in device: the line handed to
// CreatePolylineCache (vertices and polyline list of the averages, gaps,
// cuts and step styles), the slots of one draw in order, and when the
// cache is reused or made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_polyline.h"
#include "kwo/og_dest.h"
#include "kwo/oprimitives.h"
#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// The slots are plain functions without a user pointer, so what they record goes into these
// globals. One table serves the whole suite, while SetUp empties the records for each test.
DIST g_table;
std::vector<std::string> g_log;
std::vector<double> g_verts;  // x, y, z of each line vertex of the last cache made
std::vector<int32_t> g_conn;
int g_made = 0, g_destroyed = 0;

// Vertices and list are copied while the descriptor is valid, with floats widened to double so
// that the tests compare one type. The int on the heap is just a distinct non-null handle, which
// rec_destroy deletes.
void *rec_create(KWO_DS_CONTEXT *, const void *p, int32_t, int, KWO_MSG_ERRSTATE *) {
  const auto *d = static_cast<const igPolylineCacheDesc *>(p);
  g_verts.clear();
  for (int32_t i = 0; i < d->vertex_count * 3; ++i)
    g_verts.push_back(d->value_type == 1 ? static_cast<const double *>(d->vertices)[i]
                                         : static_cast<const float *>(d->vertices)[i]);
  g_conn.assign(d->connectivity, d->connectivity + d->connectivity_length);
  ++g_made;
  g_log.push_back("CreatePolylineCache");
  return new int(0);
}
void rec_destroy(KWO_DS_CONTEXT *, void *c, int, KWO_MSG_ERRSTATE *) {
  ++g_destroyed;
  delete static_cast<int *>(c);
}
void rec_draw(KWO_DS_CONTEXT *, void *, int, KWO_MSG_ERRSTATE *) { g_log.push_back("DrawPolyline"); }
void rec_push(KWO_DS_CONTEXT *, int32_t) { g_log.push_back("PushName"); }
void rec_pop(KWO_DS_CONTEXT *) { g_log.push_back("PopName"); }
void rec_lighting(KWO_DS_CONTEXT *, int32_t, int32_t) { g_log.push_back("SetLighting"); }
void rec_class(KWO_DS_CONTEXT *, int32_t c) { g_log.push_back("SetPrimitiveClass " + std::to_string(c)); }
void rec_shading(KWO_DS_CONTEXT *, int32_t s) { g_log.push_back("SetShading " + std::to_string(s)); }
// The cast to int keeps the log text exact, "3" and not "3.000000"; a fraction would be lost, so
// the tests use whole thicknesses.
void rec_thick(KWO_DS_CONTEXT *, float t) { g_log.push_back("SetThickness " + std::to_string(static_cast<int>(t))); }
void rec_aa(KWO_DS_CONTEXT *, int32_t a) { g_log.push_back("SetAntialias " + std::to_string(a)); }
void rec_style(KWO_DS_CONTEXT *, uint32_t) { g_log.push_back("SetLineStyle"); }
void rec_alpha(KWO_DS_CONTEXT *, float a) { g_log.push_back("SetAlpha " + std::to_string(static_cast<int>(a))); }

DIST *lookup(const char *name) { return std::strcmp(name, "PLOTTEST") == 0 ? &g_table : nullptr; }

class OpPlotDraw : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    // The defaults have to be copied before the recorders are set, or they would overwrite them.
    // Slots without a recorder keep their default function.
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "PLOTTEST";
    g_table.CreatePolylineCache = rec_create;
    g_table.DestroyPolylineCache = rec_destroy;
    g_table.DrawPolyline = rec_draw;
    g_table.PushName = rec_push;
    g_table.PopName = rec_pop;
    g_table.SetLighting = rec_lighting;
    g_table.SetPrimitiveClass = rec_class;
    g_table.SetShading = rec_shading;
    g_table.SetThickness = rec_thick;
    g_table.SetAntialias = rec_aa;
    g_table.SetLineStyle = rec_style;
    g_table.SetAlpha = rec_alpha;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_log.clear();
    g_verts.clear();
    g_conn.clear();
    g_made = g_destroyed = 0;
    // The lookup must be in place before igSrcDestCreateDevice, which has to find PLOTTEST through
    // it.
    old_ = igSrcDestSetDeviceLookup(lookup);
    ASSERT_EQ(run("ut_d = OBJ_NEW('KWOgrSrcDest') & ut_v = OBJ_NEW('KWOgrView')"), 1);
    KWO_VARIABLE *d = KWO_GetVarAddr("UT_D");
    ASSERT_TRUE(d && d->type == TYP_OBJREF);
    ASSERT_EQ(igSrcDestCreateDevice(KWO_HeapVarHashFind(d->value.hvid), "PLOTTEST", MSG_LONGJMP, nullptr), 1);
  }
  void TearDown() override {
    // The objects are destroyed while the lookup and the session are still there. Setting ut_a to
    // 0 keeps a dead reference from reaching the next test.
    run("obj_destroy, [ut_a, ut_d, ut_v] & ut_a = 0");
    igSrcDestSetDeviceLookup(old_);
    kwo_test::TempSession::TearDown();
  }
  static int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }
  static void draw() {
    // The log covers a single draw, but g_made and g_destroyed keep counting through the test, and
    // g_verts and g_conn still show the last cache when a draw reuses it.
    g_log.clear();
    ASSERT_EQ(run("ut_a->DrawSelf, ut_d, ut_v"), 1);
  }
  // The line as the polyline list names it: one vector of (x, y) a polyline.
  static std::vector<std::vector<double>> polylines() {
    std::vector<std::vector<double>> out;
    // A negative count or the end of the list stops the walk. For {2, 1, 2, -1} it reads the count
    // 2, takes x and y of vertices 1 and 2, and stops at -1.
    for (size_t i = 0; i < g_conn.size() && g_conn[i] >= 0;) {
      const int32_t n = g_conn[i++];
      std::vector<double> p;
      for (int32_t k = 0; k < n; ++k, ++i) {
        p.push_back(g_verts[3 * g_conn[i]]);
        p.push_back(g_verts[3 * g_conn[i] + 1]);
      }
      out.push_back(p);
    }
    return out;
  }
  static void expect_line(const std::vector<std::vector<double>> &want) {
    const auto got = polylines();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].size(), want[i].size()) << "polyline " << i;
      for (size_t k = 0; k < want[i].size(); ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-6) << i << ":" << k;
    }
  }
  igDeviceLookupFn old_ = nullptr;
};

TEST_F(OpPlotDraw, SlotsOfOneDrawInOrder) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [0, 1, 2], [0, 1, 0], THICK=3, ANTIALIAS=2)"), 1);
  draw();
  // The cache is made before PushName, so building it falls outside the named part. After
  // DrawPolyline the style and thickness are set back, and alpha returns to 1 only after PopName.
  const std::vector<std::string> want = {"CreatePolylineCache", "PushName",       "SetLighting",   "SetPrimitiveClass 1",
                                         "SetShading 0",        "SetThickness 3", "SetAntialias 2", "SetLineStyle",
                                         "DrawPolyline",        "SetLineStyle",   "SetThickness 1", "PopName",
                                         "SetAlpha 1"};
  EXPECT_EQ(g_log, want);
  EXPECT_EQ(g_conn, (std::vector<int32_t>{3, 0, 1, 2, -1}));
}

TEST_F(OpPlotDraw, CacheReusedUntilTheLineChanges) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [0, 1, 2], [0, 1, 0])"), 1);
  draw();
  draw();
  EXPECT_EQ(g_made, 1) << "a second draw reuses the cache";
  ASSERT_EQ(run("ut_a->SetProperty, THICK=2, LINESTYLE=1"), 1);
  draw();
  EXPECT_EQ(g_made, 1) << "the drawing state is not in the cache";
  ASSERT_EQ(run("ut_a->SetProperty, NSUM=2"), 1);
  // The old cache goes during SetProperty and not at the next draw, since its vertices would
  // otherwise be gone while it still refers to them.
  EXPECT_EQ(g_destroyed, 1) << "the rebuilt line drops the cache pointing into it";
  draw();
  EXPECT_EQ(g_made, 2);
  // NSUM=2 averages points 0 and 1 to (0.5, 0.5); the last group has one point and stays (2, 0).
  expect_line({{0.5, 0.5, 2, 0}});
}

TEST_F(OpPlotDraw, PaletteChangeRemakesCacheOfMappedColours) {
  ASSERT_EQ(run("ut_p = OBJ_NEW('KWOgrPalette') & ut_p->LoadCT, 0"), 1);
  KWO_VARIABLE *pv = KWO_GetVarAddr("UT_P");
  KWO_VARIABLE *dv = KWO_GetVarAddr("UT_D");
  // The palette is attached directly to the device record, so changing its colours later touches
  // neither the plot nor the device.
  igSrcDestDev(KWO_HeapVarHashFind(dv->value.hvid))->paletteId = static_cast<int32_t>(pv->value.hvid);
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [0, 1, 2], [0, 1, 0])"), 1);
  draw();
  ASSERT_EQ(run("ut_p->SetRGB, 1, 9, 9, 9"), 1);
  draw();
  EXPECT_EQ(g_made, 1) << "no vertex colours: the palette does not matter";
  ASSERT_EQ(run("ut_a->SetProperty, VERT_COLORS=[1, 2, 3]"), 1);
  draw();
  draw();
  EXPECT_EQ(g_made, 2);
  ASSERT_EQ(run("ut_p->SetRGB, 2, 9, 9, 9"), 1);
  draw();
  EXPECT_EQ(g_made, 3) << "colours mapped through a changed palette are mapped again";
  // The device outlives this test body until TearDown, so it must let go of the palette id before
  // the palette is destroyed.
  igSrcDestDev(KWO_HeapVarHashFind(dv->value.hvid))->paletteId = 0;
  run("obj_destroy, ut_p");
}

TEST_F(OpPlotDraw, InvisibleStyleDrawsNoLine) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [0, 1, 2], [0, 1, 0], LINESTYLE=6)"), 1);
  draw();
  // Style 6 is the one that LineStyleWords reports as invisible. Only the draw call is skipped;
  // PushName and PopName stay paired.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "DrawPolyline"), 0);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "PushName"), 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "PopName"), 1);
}

TEST_F(OpPlotDraw, NoValidPointStillNamesTheGraphic) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [1, 2, 3], MAX_VALUE=0)"), 1);
  draw();
  // All three values exceed MAX_VALUE. SetUp left g_conn empty, so the lone end mark shows that a
  // cache was made even without a line.
  EXPECT_EQ(g_conn, (std::vector<int32_t>{-1}));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "PushName"), 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "PopName"), 1);
}

TEST_F(OpPlotDraw, NoDataDrawsNothing) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot')"), 1);
  draw();
  // Without data not even the name is pushed, unlike a plot whose points are all rejected.
  EXPECT_TRUE(g_log.empty());
}

TEST_F(OpPlotDraw, AveragesAndGaps) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [1, 2, 3, 4, 5], NSUM=2)"), 1);
  draw();
  // The x values are the point numbers 0 to 4, averaged in the same groups as y: (0, 1) gives 0.5,
  // (2, 3) gives 2.5, and the single last point keeps 4.
  expect_line({{0.5, 1.5, 2.5, 3.5, 4, 5}});
  // A NaN breaks the line; the first piece, one vertex, is dropped.
  ASSERT_EQ(run("ut_a->SetProperty, DATAY=[1, !values.f_nan, 3, 4], NSUM=1"), 1);
  draw();
  // The NaN takes no vertex, so the stored points are 0, 2 and 3, and indices 1 and 2 name the
  // points (2, 3) and (3, 4).
  EXPECT_EQ(g_conn, (std::vector<int32_t>{2, 1, 2, -1}));
  expect_line({{2, 3, 3, 4}});
  // With NSUM 2 the first group holds the NaN and is dropped.
  ASSERT_EQ(run("ut_a->SetProperty, NSUM=2"), 1);
  draw();
  // The remaining group averages to the single vertex (2.5, 3.5), and one vertex makes no
  // polyline.
  expect_line({});
  // MIN_VALUE 2 leaves points 1 and 3, not neighbours: no segment.
  ASSERT_EQ(run("ut_a->SetProperty, DATAY=[1, 3, 1, 3], NSUM=1, MIN_VALUE=2"), 1);
  draw();
  EXPECT_EQ(g_conn, (std::vector<int32_t>{-1}));
}

// Style 1 steps midway between points and starts and ends on the data, style 2 also runs half a
// spacing beyond both ends, and style 3 holds each value until the next x and the last one for a
// full step, to x = 3.
TEST_F(OpPlotDraw, StepStyles) {
  struct Case {
    int style;
    std::vector<double> line;
  } cases[] = {
      {1, {0, 1, 0.5, 1, 0.5, 2, 1.5, 2, 1.5, 1, 2, 1}},
      {2, {-0.5, 1, 0.5, 1, 0.5, 2, 1.5, 2, 1.5, 1, 2.5, 1}},
      {3, {0, 1, 1, 1, 1, 2, 2, 2, 2, 1, 3, 1}},
  };
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [0, 1, 2], [1, 2, 1])"), 1);
  for (const Case &c : cases) {
    ASSERT_EQ(run("ut_a->SetProperty, HISTOGRAM=" + std::to_string(c.style)), 1);
    draw();
    SCOPED_TRACE(c.style);
    expect_line({c.line});
  }
  // A run broken by a NaN ends at its last point and starts again.
  ASSERT_EQ(run("ut_a->SetProperty, HISTOGRAM=3, DATAY=[1, 2, !values.f_nan, 4, 5]"), 1);
  draw();
  // The last value of each run is still held for one step: point 1 up to x = 2, where the NaN is,
  // and point 4 up to x = 5.
  expect_line({{0, 1, 1, 1, 1, 2, 2, 2}, {3, 4, 4, 4, 4, 5, 5, 5}});
}

TEST_F(OpPlotDraw, CutsToTheRanges) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [0, 1, 2, 3], [0, 1, 2, 3], XRANGE=[0.5, 2.5])"), 1);
  draw();
  expect_line({{0.5, 0.5, 1, 1, 2, 2, 2.5, 2.5}});
  // Out of the Y window and back: two polylines.
  ASSERT_EQ(run("ut_a->SetProperty, XRANGE=0, YRANGE=[-1, 1], DATAY=[0, 5, 0, 0]"), 1);
  draw();
  // From 0 to 5 the line meets y = 1 at x = 1/5, and on the way back from 5 to 0 at x = 1 + 4/5.
  // XRANGE=0 has lifted the earlier x cut.
  expect_line({{0, 0, 0.2, 1}, {1.8, 1, 2, 0, 3, 0}});
  // Across the whole window between two points.
  ASSERT_EQ(run("ut_a->SetProperty, DATAY=[-3, 3, 3, 3]"), 1);
  draw();
  // Neither end of the first segment is inside: from -3 to 3 it meets -1 at 2/6 and 1 at 4/6, so
  // both vertices are interpolated.
  expect_line({{1.0 / 3, -1, 2.0 / 3, 1}});
  // Both ranges: the y cut first, then x.
  ASSERT_EQ(run("ut_a->SetProperty, DATAY=[0, 2, 0, 2], XRANGE=[0.25, 2.75]"), 1);
  draw();
  // YRANGE still holds from before and ends the pieces at x = 0.5, 1.5 and 2.5. The x cut then
  // moves only the start, to (0.25, 0.5), since nothing is left near 2.75.
  expect_line({{0.25, 0.5, 0.5, 1}, {1.5, 1, 2, 0, 2.5, 1}});
}

TEST_F(OpPlotDraw, PolarAndDouble) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPlot', [1d, 2], [0, !dpi / 2], /POLAR)"), 1);
  draw();
  // The first argument is the radius and the second the angle: radius 2 at a quarter turn gives
  // (0, 2), within the tolerance because the cosine is not exactly 0.
  expect_line({{1, 0, 0, 2}});
  ASSERT_EQ(run("ut_a->SetProperty, POLAR=0, USE_ZVALUE=1, ZVALUE=7"), 1);
  draw();
  // Two vertices of three values each, with ZVALUE in the third place of both.
  ASSERT_EQ(g_verts.size(), 6u);
  EXPECT_EQ(g_verts[2], 7.0);
  EXPECT_EQ(g_verts[5], 7.0);
}

}  // namespace
