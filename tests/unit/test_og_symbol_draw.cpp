// KWOgrSymbol drawing through a recording device table: the matrices put
// the shape at the position, the outline and fill caches are made once per
// destination from the shape tables and dropped when the symbol changes,
// colours follow the own-colours switch, an object symbol draws its graphic
// and never itself again, and the bounds are those of the scaled shape.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_polygon.h"
#include "kwo/og_dest.h"
#include "kwo/og_symbol.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// Each test builds a symbol with a language statement, draws it through KWO_igSymbolDrawSelf and
// compares the device calls noted in g_log. The cache slots also copy the geometry they receive
// into g_made, so that the shape tables can be checked as the device sees them, and count what is
// given back in g_destroyed. The fixture creates two destinations on the same table, which shows
// that caches belong to one destination each. Later tests work without the device: they check
// bounds, the shape tables themselves and igMakeSymbolArrayPtr.
struct Made {
  bool polygon;
  int32_t vertex_count, values, strip;
  std::vector<int32_t> conn;
  std::vector<float> verts;
};

std::vector<std::string> g_log;
std::vector<Made> g_made;
// Counts polygon and polyline caches together, since both destroy slots use rec_destroy.
int g_destroyed = 0;
// Only rec_poly_create looks at this; outline caches are still made while it is set.
bool g_fail_create = false;
DIST g_table;

std::string num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}
void log(const std::string &s) { g_log.push_back(s); }

// The renderer's line description starts like this (the rest is not read).
struct LineHead {
  // The order and types of these fields must follow the renderer's description, because
  // rec_line_create casts its pointer to this struct and reads them in place.
  const void *vertices;
  int32_t value_type, values_per_vertex, vertex_count;
  const void *extra_vertices;
  const int32_t *connectivity;
  int32_t connectivity_length, strip;
};

// The address of this block is the handle the symbol code keeps and passes back. The tag is the
// one-based position of the matching entry in g_made.
struct Cache {
  int tag;
};
// Records one geometry and returns a new handle. The data is copied, so the tests can read it
// after the caller's arrays have changed or gone.
void *made(bool polygon, const void *verts, int32_t n, int32_t values, const int32_t *conn, int32_t len, int32_t strip) {
  Made m{polygon, n, values, strip, std::vector<int32_t>(conn, conn + len), {}};
  const auto *v = static_cast<const float *>(verts);
  // Vertices are taken as float, n times values of them: 32 vertices of 3 values give 96 numbers.
  m.verts.assign(v, v + n * values);
  g_made.push_back(m);
  return new Cache{static_cast<int>(g_made.size())};
}
void *rec_poly_create(KWO_DS_CONTEXT *, const void *d, int32_t, int, KWO_MSG_ERRSTATE *es) {
  const auto *p = static_cast<const KWO_DS_POLYGON *>(d);
  // Logged before the failure test, so a refused attempt counts as an attempt too.
  log("CreatePolygonCache");
  if (g_fail_create) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, es, "test device out of cache memory");
    return nullptr;
  }
  return made(true, p->vertices, p->vertex_count, p->values_per_vertex, p->connectivity, p->connectivity_length, 0);
}
void *rec_line_create(KWO_DS_CONTEXT *, const void *d, int32_t, int, KWO_MSG_ERRSTATE *) {
  const auto *p = static_cast<const LineHead *>(d);
  log("CreatePolylineCache");
  return made(false, p->vertices, p->vertex_count, p->values_per_vertex, p->connectivity, p->connectivity_length,
              p->strip);
}
// Frees the handle that made allocated, so each handle may come back once only.
void rec_destroy(KWO_DS_CONTEXT *, void *c, int, KWO_MSG_ERRSTATE *) {
  ++g_destroyed;
  delete static_cast<Cache *>(c);
}
void rec_draw_poly(KWO_DS_CONTEXT *, void *, int32_t, KWO_MSG_ERRSTATE *) { log("DrawPolygon"); }
void rec_draw_line(KWO_DS_CONTEXT *, void *, int, KWO_MSG_ERRSTATE *) { log("DrawPolyline"); }
void rec_lighting(KWO_DS_CONTEXT *, int32_t a, int32_t b) { log("SetLighting " + num(a) + " " + num(b)); }
void rec_thick(KWO_DS_CONTEXT *, float t) { log("SetThickness " + num(t)); }
void rec_class(KWO_DS_CONTEXT *, int32_t s) { log("SetPrimitiveClass " + num(s)); }
void rec_alpha(KWO_DS_CONTEXT *, float a) { log("SetAlpha " + num(a)); }
void rec_antialias(KWO_DS_CONTEXT *, int32_t a) { log("SetAntialias " + num(a)); }
void rec_color(KWO_DS_CONTEXT *, uint32_t c, int32_t) {
  char b[32];
  // Only the low 24 bits are kept. Red is in the lowest byte, so the colour [0, 0, 255] is logged
  // as ff0000.
  std::snprintf(b, sizeof b, "SetColor %06x", c & 0xffffff);
  log(b);
}
int rec_push(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) {
  log("PushMatrix");
  return 1;
}
int rec_pop(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) {
  log("PopMatrix");
  return 1;
}
// Translation and diagonal of each matrix.
void rec_mult(KWO_DS_CONTEXT *, const double *m) {
  // Elements 12 to 14 hold the translation, and 0, 5 and 10 the diagonal. The other elements are
  // not logged, so a turn shows only in its diagonal.
  log("MultMatrix " + num(m[12]) + " " + num(m[13]) + " " + num(m[14]) + " / " + num(m[0]) + " " + num(m[5]) + " " +
      num(m[10]));
}

DIST *lookup(const char *name) { return std::strcmp(name, "SYMTEST") == 0 ? &g_table : nullptr; }

class SymbolDraw : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "SYMTEST";
    g_table.CreatePolygonCache = rec_poly_create;
    g_table.DestroyPolygonCache = rec_destroy;
    g_table.DrawPolygon = rec_draw_poly;
    g_table.CreatePolylineCache = rec_line_create;
    g_table.DestroyPolylineCache = rec_destroy;
    g_table.DrawPolyline = rec_draw_line;
    g_table.SetLighting = rec_lighting;
    g_table.SetThickness = rec_thick;
    g_table.SetPrimitiveClass = rec_class;
    g_table.SetAlpha = rec_alpha;
    g_table.SetAntialias = rec_antialias;
    g_table.SetColor = rec_color;
    g_table.PushMatrix = rec_push;
    g_table.PopMatrix = rec_pop;
    g_table.MultMatrix = rec_mult;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_log.clear();
    g_made.clear();
    g_destroyed = 0;
    g_fail_create = false;
    old_ = igSrcDestSetDeviceLookup(lookup);
    for (KWO_HEAPVAR **d : {&dest_, &dest2_}) {
      KWO_HVID id = kwo_test::new_object("KWOgrSrcDest");
      // Noted before the assertion below, so TearDown destroys the destination even when SetUp
      // stops there.
      made_.push_back(id);
      *d = KWO_HeapVarHashFind(id);
      ASSERT_EQ(igSrcDestCreateDevice(*d, "SYMTEST", MSG_LONGJMP, nullptr), 1);
    }
    dev_ = igSrcDestDev(dest_);
    ASSERT_NE(dev_, nullptr);
  }
  void TearDown() override {
    // Symbols and graphics go before the destinations, while the devices that made their caches
    // still exist. Type 11 is an object reference; a variable already set to 0 is skipped.
    run("if size(ut_s, /type) eq 11 then obj_destroy, ut_s & ut_s = 0");
    run("if size(ut_g, /type) eq 11 then obj_destroy, ut_g & ut_g = 0");
    for (KWO_HVID id : made_) kwo_test::destroy(id);
    made_.clear();
    igSrcDestSetDeviceLookup(old_);
    kwo_test::TempSession::TearDown();
  }
  static int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }
  static KWO_HEAPVAR *object(const char *var) {
    KWO_VARIABLE *v = KWO_GetVarAddr(var);
    return v && v->type == TYP_OBJREF ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
  }
  // Draws ut_s without a view, a baseline or an up direction. The log is cleared first, so count
  // and g_log describe the latest draw only, while g_made and g_destroyed go on adding up.
  void draw(KWO_HEAPVAR *dest, int own = 1, const double *pos = nullptr, int dim = 3) {
    static const double origin[3] = {0, 0, 0};
    g_log.clear();
    KWO_HEAPVAR *s = object("UT_S");
    ASSERT_NE(s, nullptr);
    KWO_igSymbolDrawSelf(s, dest, nullptr, nullptr, nullptr, pos ? pos : origin, dim, own);
  }
  // Compares whole entries: "SetColor" alone would not match "SetColor ff0000".
  static size_t count(const std::string &s) {
    size_t n = 0;
    for (const std::string &x : g_log) n += x == s;
    return n;
  }

  igDeviceLookupFn old_ = nullptr;
  std::vector<KWO_HVID> made_;
  KWO_HEAPVAR *dest_ = nullptr, *dest2_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

TEST_F(SymbolDraw, PlusSignOutlineAtThePositionScaledBySize) {
  ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', 1, SIZE=[2, 3, 4], THICK=2.5, ANTIALIAS=2, ALPHA_CHANNEL=0.5)"), 1);
  // Two coordinates with a dim of 2: z must not be read from the array and is logged as 0.
  const double pos[2] = {5, -7};
  draw(dest_, 1, pos, 2);
  // The matrices go on in the order position, a middle one that is the identity here, then size.
  // No SetColor is expected because the symbol was given no colour. Thickness and alpha return to
  // 1 before the matrix is popped, so the next graphic does not inherit them.
  const std::vector<std::string> want = {
      "SetAlpha 0.5", "PushMatrix", "MultMatrix 5 -7 0 / 1 1 1", "MultMatrix 0 0 0 / 1 1 1",
      "MultMatrix 0 0 0 / 2 3 4", "CreatePolylineCache", "SetThickness 2.5", "SetLighting 0 0",
      "SetPrimitiveClass 1", "SetAntialias 2", "DrawPolyline", "SetThickness 1", "SetAlpha 1", "PopMatrix"};
  EXPECT_EQ(g_log, want);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_FALSE(g_made[0].polygon);
  // The device gets the full table of 32 vertices, though the plus sign uses only the first four.
  EXPECT_EQ(g_made[0].vertex_count, 32);
  EXPECT_EQ(g_made[0].values, 3);
  EXPECT_EQ(g_made[0].strip, 1);
  ASSERT_EQ(g_made[0].conn.size(), 35u);
  // The list holds a count followed by that many vertex numbers: 2, 0, 1 is one line, 2, 2, 3 the
  // other, and -1 ends it. The remaining entries of the 35 are not looked at.
  EXPECT_EQ(std::vector<int32_t>(g_made[0].conn.begin(), g_made[0].conn.begin() + 7),
            (std::vector<int32_t>{2, 0, 1, 2, 2, 3, -1}));
  // The vertices are those of the unit shape, an upright line and a level one. SIZE acts only
  // through the matrix, so the cached geometry need not contain it.
  const std::vector<float> plus = {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, 0};
  EXPECT_EQ(std::vector<float>(g_made[0].verts.begin(), g_made[0].verts.begin() + 12), plus);
}

TEST_F(SymbolDraw, FilledShapesDrawTheirFillBeforeTheOutline) {
  // (shape, fill connectivity head)
  const struct {
    // Each polygon of a fill repeats its first vertex at the end when it is closed, as in 5, 0, 1,
    // 2, 3, 0 for the square. The star, shape 23, is five triangles for its points and a closed
    // pentagon for the middle.
    int shape;
    std::vector<int32_t> fill;
  } cases[] = {
      {6, {5, 0, 1, 2, 3, 0, -1}},
      {5, {4, 0, 1, 2, 0, -1}},
      {23, {3, 0, 1, 2, 3, 1, 3, 5, 3, 5, 8, 7, 3, 7, 9, 6, 3, 6, 4, 2, 6, 1, 2, 6, 7, 5, 1, -1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape);
    g_made.clear();
    ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', " + std::to_string(c.shape) +
                  ", /FILLED, COLOR=[255, 0, 0], FILL_COLOR=[0, 0, 255])"),
              1);
    draw(dest_);
    // FILL_COLOR shows as ff0000 and comes first, COLOR as 0000ff second, so exchanged colours
    // would be noticed. The primitive class is 2 for the fill and 1 for the outline.
    const std::vector<std::string> want = {
        "SetAlpha 1", "PushMatrix", "MultMatrix 0 0 0 / 1 1 1", "MultMatrix 0 0 0 / 1 1 1",
        "MultMatrix 0 0 0 / 1 1 1", "CreatePolygonCache", "SetColor ff0000", "SetThickness 1",
        "SetLighting 0 0", "SetPrimitiveClass 2", "DrawPolygon", "CreatePolylineCache", "SetColor 0000ff",
        "SetThickness 1", "SetLighting 0 0", "SetPrimitiveClass 1", "SetAntialias 0", "DrawPolyline",
        "SetThickness 1", "SetAlpha 1", "PopMatrix"};
    EXPECT_EQ(g_log, want);
    ASSERT_EQ(g_made.size(), 2u);
    EXPECT_TRUE(g_made[0].polygon);
    // Only the start is compared, up to and including the -1, since the list handed over may be
    // longer.
    EXPECT_EQ(std::vector<int32_t>(g_made[0].conn.begin(), g_made[0].conn.begin() + c.fill.size()), c.fill);
    run("obj_destroy, ut_s");
  }
}

TEST_F(SymbolDraw, CachesMadeOncePerDestinationAndDroppedOnChange) {
  ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', 4, /FILLED)"), 1);
  draw(dest_);
  draw(dest_);
  EXPECT_EQ(count("CreatePolygonCache") + count("CreatePolylineCache"), 0u) << "second draw reuses the caches";
  EXPECT_EQ(count("DrawPolygon"), 1u);
  draw(dest2_);
  EXPECT_EQ(count("CreatePolygonCache"), 1u) << "another destination has caches of its own";
  // A fill and an outline for each of two destinations make 2 * 2 = 4.
  EXPECT_EQ(g_made.size(), 4u);
  ASSERT_EQ(run("ut_s->SetProperty, DATA=7"), 1);
  draw(dest_);
  // All four caches go, including those of dest2_, although only dest_ is drawn again. Caches kept
  // for dest2_ would still show the old shape.
  EXPECT_EQ(g_destroyed, 4) << "a new shape drops every destination's caches";
  EXPECT_EQ(count("CreatePolygonCache"), 1u);
  // The outline is cached after the fill, so the last entry of g_made is the outline.
  EXPECT_EQ(g_made.back().conn[0], 2) << "the X's list";
  ASSERT_EQ(run("obj_destroy, ut_s"), 1);
  // The draw after the change made two new caches for dest_, and their release brings the count
  // from 4 to 6.
  EXPECT_EQ(g_destroyed, 6) << "CLEANUP drops the caches";
}

TEST_F(SymbolDraw, AFillTheDeviceCannotCacheIsLeftOutAndTheOutlineDrawn) {
  ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', 6, /FILLED)"), 1);
  g_fail_create = true;
  // The message is printed and not raised, since the draw goes on. Both streams are captured and
  // joined, so the test does not depend on which one is used.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  draw(dest_);
  const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("test device out of cache memory"), std::string::npos) << said;
  EXPECT_EQ(count("DrawPolygon"), 0u);
  EXPECT_EQ(count("DrawPolyline"), 1u);
  // The matrix pushed at the start must come off even after the failure, or later graphics would
  // be drawn in the symbol's place.
  EXPECT_EQ(g_log.back(), "PopMatrix");
  g_fail_create = false;
  draw(dest_);
  // The null handle must not be remembered as a finished cache, or the fill would be missing for
  // good.
  EXPECT_EQ(count("CreatePolygonCache"), 1u) << "tried again at the next draw";
  EXPECT_EQ(count("DrawPolygon"), 1u);
}

TEST_F(SymbolDraw, NothingDrawnForNoShapeNoSizeOrWhileDrawing) {
  // Three ways to have nothing to draw: shape 0, a size of zero in x and y even though z is 5, and
  // a shape number below the table.
  for (const char *mk : {"ut_s = OBJ_NEW('KWOgrSymbol', 0)", "ut_s = OBJ_NEW('KWOgrSymbol', 6, SIZE=[0, 0, 5])",
                         "ut_s = OBJ_NEW('KWOgrSymbol', 6) & ut_s->SetProperty, DATA=-3"}) {
    SCOPED_TRACE(mk);
    ASSERT_EQ(run(mk), 1);
    draw(dest_);
    // An empty log means that the test comes before any device call, even SetAlpha and PushMatrix.
    EXPECT_TRUE(g_log.empty());
    run("obj_destroy, ut_s");
  }
  // The flag is set by hand below to give the state inside a running draw, without needing a
  // symbol that contains itself.
  ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', 6)"), 1);
  *static_cast<KWO_LONG *>(KWO_ogTag(object("UT_S"), "FLAGS")) |= IG_SYMBOL_DRAWING;
  draw(dest_);
  EXPECT_TRUE(g_log.empty()) << "a symbol being drawn is not drawn again inside itself";
  // Not a symbol at all.
  g_log.clear();
  // A destination is passed where a symbol belongs, so the class must be checked before any symbol
  // fields are used.
  KWO_igSymbolDrawSelf(dest_, dest_, nullptr, nullptr, nullptr, std::vector<double>(3).data(), 3, 1);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(SymbolDraw, WithoutOwnColoursTheCallersColourStaysLocked) {
  ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', 6, /FILLED, COLOR=[255, 0, 0], FILL_COLOR=[0, 0, 255])"), 1);
  // Starts from a known state, so that the check after the draw can tell a lock left behind from
  // one that was there before.
  dev_->flags &= ~uint32_t{KWO_DS_COLORLOCK};
  draw(dest_, 0);
  // Both colours are set on the symbol, yet neither may reach the device when own is 0.
  EXPECT_EQ(count("SetColor ff0000") + count("SetColor 0000ff"), 0u);
  EXPECT_EQ(count("DrawPolygon"), 1u);
  EXPECT_EQ(dev_->flags & KWO_DS_COLORLOCK, 0u) << "the lock is the draw's only";
  // The second half starts with the lock on: the draw has to put back the earlier state and not
  // simply clear the bit.
  dev_->flags |= KWO_DS_COLORLOCK;
  draw(dest_, 0);
  EXPECT_NE(dev_->flags & KWO_DS_COLORLOCK, 0u) << "a caller's own lock stays";
  dev_->flags &= ~uint32_t{KWO_DS_COLORLOCK};
}

TEST_F(SymbolDraw, AGraphicAsSymbolIsDrawnInPlaceOfAShape) {
  // A single SIZE value applies to all three axes, which gives the matrix 2 2 2 below.
  ASSERT_EQ(run("ut_g = OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1]) & ut_s = OBJ_NEW('KWOgrSymbol', ut_g, SIZE=2)"),
            1);
  const double pos[3] = {1, 2, 3};
  draw(dest_, 1, pos, 3);
  EXPECT_EQ(count("CreatePolylineCache"), 0u);
  EXPECT_EQ(count("CreatePolygonCache"), 1u) << "the polygon made its own cache";
  EXPECT_EQ(count("DrawPolygon"), 1u);
  ASSERT_GE(g_log.size(), 5u);
  // Entries 0 and 1 are SetAlpha and PushMatrix, so the three matrices are at 2, 3 and 4, the same
  // order as for a built-in shape.
  EXPECT_EQ(g_log[2], "MultMatrix 1 2 3 / 1 1 1");
  EXPECT_EQ(g_log[4], "MultMatrix 0 0 0 / 2 2 2");
  EXPECT_EQ(g_log.back(), "PopMatrix");
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].vertex_count, 3);
  // The flag must be cleared when the draw ends; left set, it would make the next draw of this
  // symbol do nothing.
  EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(object("UT_S"), "FLAGS")) & IG_SYMBOL_DRAWING, 0);
}

TEST_F(SymbolDraw, BoundsAreTheScaledShapeWithItsMargin) {
  ASSERT_EQ(run("ut_s = OBJ_NEW('KWOgrSymbol', 6, SIZE=[2, 3, 1])"), 1);
  double c[8][3];
  const double pos[3] = {10, 20, 30};
  // With a margin of 0.5 the push is 0.5 * 6 = 3 on every axis. That gives half widths of 2 + 3 =
  // 5 in x, 3 + 3 = 6 in y and 0 + 3 = 3 in z, around the position.
  igSymbolGetBounds(object("UT_S"), pos, nullptr, nullptr, 0.5, c);
  // x -2..2 and y -3..3, pushed out by half the largest span (6).
  EXPECT_DOUBLE_EQ(c[0][0], 10 - 5);
  EXPECT_DOUBLE_EQ(c[0][1], 20 - 6);
  EXPECT_DOUBLE_EQ(c[0][2], 30 - 3);
  // Corners 0 and 7 are opposite each other, the lowest and the highest in all three axes when the
  // symbol is not turned.
  EXPECT_DOUBLE_EQ(c[7][0], 10 + 5);
  EXPECT_DOUBLE_EQ(c[7][1], 20 + 6);
  EXPECT_DOUBLE_EQ(c[7][2], 30 + 3);
  // Turned a quarter: the baseline along y.
  const float base[3] = {0, 1, 0}, up[3] = {-1, 0, 0};
  // The x size of 2 now lies along y and the y size of 3 along x. Without a margin this gives 10 -
  // 3 to 10 + 3 in x and 20 - 2 to 20 + 2 in y.
  igSymbolGetBounds(object("UT_S"), pos, base, up, 0.0, c);
  // After a turn corner 0 need not be the lowest one, so the limits are gathered over all eight
  // corners.
  double xlo = 1e9, xhi = -1e9, ylo = 1e9, yhi = -1e9;
  for (auto &p : c) xlo = std::fmin(xlo, p[0]), xhi = std::fmax(xhi, p[0]), ylo = std::fmin(ylo, p[1]), yhi = std::fmax(yhi, p[1]);
  EXPECT_NEAR(xlo, 7, 1e-9);
  EXPECT_NEAR(xhi, 13, 1e-9);
  EXPECT_NEAR(ylo, 18, 1e-9);
  EXPECT_NEAR(yhi, 22, 1e-9);
}

TEST(SymbolShapes, TablesFitTheirLimitsAndCircleIsRound) {
  EXPECT_EQ(igSymbolGetShape(-1), nullptr);
  EXPECT_EQ(igSymbolGetShape(IG_SYMBOL_SHAPES), nullptr);
  // Shape 0 exists but its list ends at once, unlike the numbers outside the table, which give a
  // null pointer.
  EXPECT_EQ(igSymbolGetShape(0)->outline[0], -1);
  for (int k = 1; k < IG_SYMBOL_SHAPES; ++k) {
    SCOPED_TRACE(k);
    const igSymbolShape *s = igSymbolGetShape(k);
    for (const int32_t *list : {s->outline, s->fill}) {
      int i = 0;
      // Steps from one count to the next: a count of 3 at i = 0 has its vertices at 1 to 3 and the
      // next count at 4. A count of 0 would also end the loop, which is why the -1 is checked
      // afterwards.
      while (i < IG_SYMBOL_CONN && list[i] > 0) {
        for (int j = 1; j <= list[i]; ++j) {
          // An assertion, because the lines after it read list[i + j] and must not run past the
          // table.
          ASSERT_LT(i + j, IG_SYMBOL_CONN);
          EXPECT_GE(list[i + j], 0);
          EXPECT_LT(list[i + j], IG_SYMBOL_VERTICES);
        }
        i += list[i] + 1;
      }
      ASSERT_LT(i, IG_SYMBOL_CONN);
      EXPECT_EQ(list[i], -1);
    }
  }
  const igSymbolShape *circle = igSymbolGetShape(24);
  for (int k = 0; k < 32; ++k) {
    // 32 steps of 11.25 degrees make the full 360. With the sine as x and the cosine as y, vertex
    // 0 is at the top (0, 1) and vertex 8 at (1, 0), so the circle runs clockwise.
    const double a = k * 11.25 * M_PI / 180.0;
    EXPECT_NEAR(circle->vertices[k][0], std::sin(a), 0.0025) << k;
    EXPECT_NEAR(circle->vertices[k][1], std::cos(a), 0.0025) << k;
  }
  const igSymbolShape *pin = igSymbolGetShape(25);
  EXPECT_NEAR(pin->vertices[1][0], 0.5216, 1e-4);
  EXPECT_NEAR(pin->vertices[1][1], 2.13976, 1e-5);
  EXPECT_FLOAT_EQ(pin->vertices[24][1], 1.46f);
}

}  // namespace

namespace {

// Needs a session but no device, since igMakeSymbolArrayPtr works on language variables alone.
class SymbolArrayPtr : public kwo_test::TempSession {
 protected:
  void TearDown() override {
    KWO_ExecuteStr("if size(ut_s, /type) eq 11 then obj_destroy, ut_s & ut_s = 0");
    KWO_ExecuteStr("if size(ut_f, /type) eq 11 then obj_destroy, ut_f & ut_f = 0");
    kwo_test::TempSession::TearDown();
  }
};

TEST_F(SymbolArrayPtr, KeepsSymbolsAndRefusesAnythingElse) {
  // ut_mixed starts with a real symbol and ends with a font, so a check of the first element alone
  // would let it through.
  ASSERT_EQ(KWO_ExecuteStr("ut_s = [OBJ_NEW('KWOgrSymbol', 2), OBJ_NEW('KWOgrSymbol', 6)] & ut_f = OBJ_NEW('KWOgrFont')"
                           " & ut_null = OBJ_NEW() & ut_one = ut_s[1] & ut_mixed = [ut_s[0], ut_f] & ut_num = 3"),
            1);
  EXPECT_EQ(igMakeSymbolArrayPtr(KWO_GetVarAddr("UT_NULL")), 0u) << "a null reference is no symbol";
  for (const char *var : {"UT_S", "UT_ONE"}) {
    SCOPED_TRACE(var);
    KWO_VARIABLE *v = KWO_GetVarAddr(var);
    const KWO_HVID id = igMakeSymbolArrayPtr(v);
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    ASSERT_NE(hv, nullptr);
    ASSERT_EQ(hv->value.type, TYP_OBJREF);
    // A single reference may be stored as a scalar, which has no array block to read a length from
    // and counts as 1.
    const KWO_MEMINT n = (hv->value.flags & VAR_ARRAY) ? hv->value.value.arr->n_elts : 1;
    EXPECT_EQ(n, (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1);
    // The heap variable made by the call is the caller's to delete. The symbols themselves are
    // destroyed in TearDown through ut_s.
    KWO_HeapVarDelete(id, nullptr, 0);
  }
  for (const char *var : {"UT_F", "UT_MIXED", "UT_NUM"}) {
    SCOPED_TRACE(var);
    // The call is left through an error here and returns no id. A number and a wrong object give
    // the same code, while a null reference gave 0 without an error.
    EXPECT_EQ(kwo_test::jump_code([&] { igMakeSymbolArrayPtr(KWO_GetVarAddr(var)); }), KWO_M_NOTCLASS);
  }
}

}  // namespace
