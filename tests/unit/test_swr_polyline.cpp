// Polyline caches and drawing on an OSMesa context through the renderer's
// table: every plain drawer (vertex type, width, colours, renderer-side
// transform) against the generic form of the same lines, pixel for pixel;
// the connectivity walk (ends, empty and overlong entries, hiding, part
// numbers, extra vertices), closing strips, points, thick lines as quads,
// and the cache slots.
#include <array>
#include <cstring>
#include <vector>

#include "kwo/ds_polyline.h"
#include "swr_test_context.h"
#include "swrender/swr_polyline.h"

namespace {

using swr_pline::ColorMode;

// Lines with their own copies of every array, in doubles and floats, two or
// three values a vertex.
struct Lines {
  std::vector<double> xy;  // x, y pairs
  std::vector<int32_t> conn;
  std::vector<UCHAR> vcol, pcol;  // RGB
  std::vector<double> d;
  std::vector<float> f;
  igColor vert{}, part{};

  void build(bool three) {
    d.clear(), f.clear();
    for (size_t i = 0; i < xy.size(); i += 2) {
      d.push_back(xy[i]), d.push_back(xy[i + 1]);
      if (three) d.push_back(0.0);
    }
    for (double x : d) f.push_back(static_cast<float>(x));
    vert.flags = 0, vert.count = static_cast<int32_t>(vcol.size() / 3), vert.colors = vcol.data();
    part.flags = 0, part.count = static_cast<int32_t>(pcol.size() / 3), part.colors = pcol.data();
  }
  igPolylineCacheDesc desc(bool doubles, bool three, ColorMode mode) {
    build(three);
    igPolylineCacheDesc s{};
    s.vertices = doubles ? static_cast<const void *>(d.data()) : f.data();
    s.value_type = doubles ? 1 : 0;
    s.values_per_vertex = three ? 3 : 2;
    s.vertex_count = static_cast<int32_t>(xy.size() / 2);
    s.connectivity = conn.empty() ? nullptr : conn.data();
    s.connectivity_length = static_cast<int32_t>(conn.size());
    s.strip = 1;
    if (mode == swr_pline::kPerVertex) s.vertex_colors = &vert;
    if (mode == swr_pline::kPerPolyline) s.part_colors = &part;
    return s;
  }
};

class Polyline : public swr_test::Renderer {
 protected:
  KWO_MATRIX_MANAGER *mm = nullptr;
  KWO_MATRIX_MANAGER *own = nullptr;  // the context's own, freed with it
  void SetUp() override {
    Renderer::SetUp();
    own = ctx->matrixManager;
    mm = KWO_MMCreate(MSG_RET, nullptr);
    ASSERT_NE(mm, nullptr);
    ctx->primitiveClass = 1;
    ctx->alpha = 1.0f;
    ctx->lineWidth = 1;
  }
  void TearDown() override {
    if (ctx) ctx->matrixManager = own;
    if (mm) KWO_MMDestroy(mm);
    Renderer::TearDown();
  }
  // The picture of lines drawn with the given model-view: by OpenGL, or by
  // the renderer itself from the matrix manager.
  std::vector<unsigned char> picture(const igPolylineCacheDesc &d, const double mv[16], bool managed) {
    clear_to(0);
    pixel_view();
    t->SetColor(ctx, 0x00FFFFFF, 0);
    if (managed) {
      KWO_MMSetMode(mm, KWO_MM_MODELVIEW);
      KWO_MMLoadIdentity(mm);
      KWO_MMMultCurrent(mm, mv);
      ctx->matrixManager = mm;
      ctx->flags |= KWO_DS_MMMODELVIEW;
    } else {
      gl->MatrixMode(GL_MODELVIEW);
      gl->LoadMatrixd(mv);
    }
    void *c = t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr);
    EXPECT_NE(c, nullptr);
    t->DrawPolyline(ctx, c, MSG_RET, nullptr);
    t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
    ctx->flags &= ~KWO_DS_MMMODELVIEW;
    ctx->matrixManager = nullptr;
    gl->Finish();
    return px;
  }
  std::array<int, 3> rgb(int x, int y) {
    const unsigned char *p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  int lit_count() {
    gl->Finish();
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += (px[i] | px[i + 1] | px[i + 2]) != 0;
    return n;
  }
};

// A translation by whole pixels keeps every form on the same pixels.
const double kShift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 2, 0, 1};

Lines three_strips() {
  Lines l;
  l.xy = {1.5, 1.5, 20.5, 1.5, 20.5, 12.5, 2.5, 18.5, 25.5, 20.5, 5.5, 6.5, 14.5, 9.5};
  l.conn = {3, 0, 1, 2, 0, 2, 3, 4, 2, 5, 6, -1, 2, 0, 6};
  l.vcol = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 0, 255, 128, 128, 128};
  l.pcol = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  return l;
}

TEST_F(Polyline, EveryDrawerMatchesTheGenericForm) {
  for (bool list : {true, false}) {
    for (int mode = 0; mode < 3; ++mode) {
      if (!list && mode == swr_pline::kPerPolyline) continue;  // part colours need a list
      Lines l = three_strips();
      if (!list) l.conn.clear();
      const auto cm = static_cast<ColorMode>(mode);
      const std::vector<unsigned char> ref = picture(l.desc(true, false, cm), kShift, false);
      ASSERT_GT(lit_count(), 40) << "mode " << mode;
      for (bool doubles : {true, false})
        for (bool three : {true, false})
          for (bool managed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "list " << list << " colours " << mode << " doubles " << doubles
                                              << " three " << three << " transformed " << managed);
            EXPECT_EQ(picture(l.desc(doubles, three, cm), kShift, managed), ref);
          }
    }
  }
}

TEST_F(Polyline, ChoiceFollowsTheCacheAndContext) {
  Lines l = three_strips();
  struct Case {
    bool doubles, three;
    ColorMode mode;
    uint32_t flags;
    bool managed;
    bool transformed;
  } const cases[] = {
      {true, false, swr_pline::kNone, 0, false, false},
      {false, true, swr_pline::kPerVertex, 0, false, false},
      {true, true, swr_pline::kPerPolyline, KWO_DS_MMMODELVIEW, true, true},
      // the flag without a managed matrix sends the vertices as they are
      {false, false, swr_pline::kNone, KWO_DS_MMMODELVIEW, false, false},
  };
  for (const Case &k : cases) {
    igPolylineCacheDesc d = l.desc(k.doubles, k.three, k.mode);
    auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr));
    ASSERT_NE(c, nullptr);
    ctx->flags = k.flags;
    ctx->matrixManager = k.managed ? mm : nullptr;
    swr_pline::select_drawer(ctx, c);
    EXPECT_EQ(c->draw, swr_pline::plain_drawer(k.transformed, k.mode, k.doubles, !k.three));
    t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
  }
  ctx->flags = 0;
  ctx->matrixManager = nullptr;
}

// Which part colour each horizontal row shows.
TEST_F(Polyline, ConnectivityWalk) {
  Lines l;
  for (int i = 0; i < 6; ++i) l.xy.insert(l.xy.end(), {1.5, 2.5 + 3 * i, 28.5, 2.5 + 3 * i});
  l.xy.insert(l.xy.end(), {1.5, 21.5, 28.5, 21.5});
  l.pcol = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, none{0, 0, 0};
  struct Case {
    const char *what;
    std::vector<int32_t> conn;
    std::vector<UCHAR> hide;
    std::vector<int32_t> part_index;
    std::array<std::array<int, 3>, 7> rows;
  } const cases[] = {
      {"in order", {2, 0, 1, 2, 2, 3, 2, 4, 5}, {}, {}, {red, green, blue, none, none, none, none}},
      {"empty entries do not count", {2, 0, 1, 0, 0, 2, 2, 3}, {}, {}, {red, green, none, none, none, none, none}},
      {"-1 ends", {2, 0, 1, -1, 2, 2, 3}, {}, {}, {red, none, none, none, none, none, none}},
      {"an overlong entry ends", {2, 0, 1, 5, 2, 3}, {}, {}, {red, none, none, none, none, none, none}},
      {"hidden", {2, 0, 1, 2, 2, 3, 2, 4, 5}, {0, 1, 0}, {}, {red, none, blue, none, none, none, none}},
      {"one hide byte hides all", {2, 0, 1, 2, 2, 3}, {1}, {}, {none, none, none, none, none, none, none}},
      {"past the hide list the last byte", {2, 0, 1, 2, 2, 3, 2, 4, 5}, {0, 1}, {}, {red, none, none, none, none, none, none}},
      {"part index", {2, 0, 1, 2, 2, 3, 2, 4, 5}, {}, {3, 3, 0}, {yellow, yellow, red, none, none, none, none}},
      {"extra vertices", {2, 0, 1, 2, 14, 15}, {}, {}, {red, none, none, none, none, green, none}},
      // a negative polyline number reads no flag or colour before the lists
      {"negative part hidden as the first", {2, 0, 1, 2, 2, 3}, {0, 1}, {-5, 1}, {red, none, none, none, none, none, none}},
      {"negative part coloured as the first", {2, 0, 1, 2, 2, 3}, {}, {-1, 2}, {red, blue, none, none, none, none, none}},
  };
  // The extra array holds a line on row 5 as vertices 14 and 15 (the real
  // ones are 0..13), drawn in the colour of its entry.
  const std::vector<float> extra = {1.5f, 17.5f, 28.5f, 17.5f};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    l.conn = k.conn;
    igPolylineCacheDesc d = l.desc(false, false, swr_pline::kPerPolyline);
    d.strip = 0;
    d.hide_count = static_cast<int32_t>(k.hide.size());
    d.hide = k.hide.empty() ? nullptr : k.hide.data();
    d.part_index = k.part_index.empty() ? nullptr : k.part_index.data();
    if (std::string(k.what) == "extra vertices") d.extra_vertices = extra.data();
    picture(d, kShift, false);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(rgb(15, 4 + 3 * r), k.rows[r]) << "row " << r;
  }
}

TEST_F(Polyline, ClosingStripsPointsAndVertexColours) {
  Lines l;
  l.xy = {2.5, 2.5, 20.5, 2.5, 20.5, 16.5};
  l.vcol = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  struct Case {
    const char *what;
    int32_t conn_len;
    int prim;
    int lit_min, lit_max;
    bool closes;
  } const cases[] = {
      {"open", 0, 1, 30, 34, false}, {"closed", 1, 1, 48, 54, true}, {"points", 0, 0, 3, 3, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    igPolylineCacheDesc d = l.desc(true, false, swr_pline::kNone);
    d.connectivity_length = k.conn_len;
    ctx->primitiveClass = k.prim;
    picture(d, kShift, false);
    const int n = lit_count();
    EXPECT_GE(n, k.lit_min);
    EXPECT_LE(n, k.lit_max);
    // The diagonal back to vertex 0 passes (14.5, 11.5) after the shift.
    bool diagonal = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) diagonal = diagonal || rgb(14 + dx, 11 + dy)[0] != 0;
    EXPECT_EQ(diagonal, k.closes);
  }
  ctx->primitiveClass = 1;
  // Flat shading: each segment takes its end vertex's colour; the cycle
  // runs on through the closing vertex.
  gl->ShadeModel(GL_FLAT);
  igPolylineCacheDesc d = l.desc(true, false, swr_pline::kPerVertex);
  picture(d, kShift, false);
  EXPECT_EQ(rgb(14, 4), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(rgb(23, 10), (std::array<int, 3>{0, 0, 255}));
}

TEST_F(Polyline, ThickLinesAreQuads) {
  Lines l;
  l.xy = {2.5, 10.5, 28.5, 10.5, 28.5, 10.5};  // the last segment has no length
  for (int width : {1, 3, 5}) {
    SCOPED_TRACE(width);
    ctx->flags = KWO_DS_BANDED;
    ctx->lineWidth = width;
    igPolylineCacheDesc d = l.desc(false, false, swr_pline::kNone);
    auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr));
    swr_pline::select_drawer(ctx, c);
    EXPECT_EQ(c->draw == swr_pline::thick_drawer(), width > 1);
    t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
    gl->LineWidth(static_cast<float>(width));
    picture(d, kShift, false);
    int rows = 0;
    for (int y = 0; y < H; ++y) rows += rgb(16, y)[0] != 0;
    EXPECT_EQ(rows, width);
    EXPECT_EQ(lit_count(), 26 * width);
  }
  ctx->flags = 0;
  ctx->lineWidth = 1;
}

TEST_F(Polyline, CacheSlots) {
  Lines l = three_strips();
  std::vector<int32_t> parts = {2, 1, 0};
  igPolylineCacheDesc d = l.desc(true, false, swr_pline::kPerPolyline);
  d.part_index = parts.data();
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->vertices, d.vertices);
  EXPECT_EQ(c->has_part_colors, 1);
  EXPECT_EQ(c->has_vertex_colors, 0);
  EXPECT_EQ(c->part_index, parts.data());
  EXPECT_EQ(c->owns_arrays, 0);
  igPolylineCacheDesc e = l.desc(false, true, swr_pline::kPerVertex);
  e.connectivity_length = 4;
  t->UpdatePolylineCache(ctx, c, &e);
  EXPECT_EQ(c->vertices, e.vertices);
  EXPECT_EQ(c->value_type, 0);
  EXPECT_EQ(c->values_per_vertex, 3);
  EXPECT_EQ(c->connectivity_length, 4);
  EXPECT_EQ(c->has_vertex_colors, 1);
  EXPECT_EQ(c->stroke_dirty, 1);
  EXPECT_EQ(c->part_index, parts.data()) << "kept from creation";
  t->UpdatePolylineCache(ctx, nullptr, &e);  // nothing to update
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);

  // A cache made as owner frees its arrays, the replaced ones included (the
  // leak checker of the sanitizer build holds this).
  auto own = [](size_t bytes) { return KWO_MemAlloc(bytes, "test line array", MSG_RET); };
  igPolylineCacheDesc o = l.desc(true, false, swr_pline::kNone);
  o.vertices = own(l.d.size() * sizeof(double));
  std::memcpy(const_cast<void *>(o.vertices), l.d.data(), l.d.size() * sizeof(double));
  o.connectivity = static_cast<int32_t *>(own(l.conn.size() * sizeof(int32_t)));
  std::memcpy(const_cast<int32_t *>(o.connectivity), l.conn.data(), l.conn.size() * sizeof(int32_t));
  void *oc = t->CreatePolylineCache(ctx, &o, 1, MSG_RET, nullptr);
  ASSERT_NE(oc, nullptr);
  EXPECT_EQ(static_cast<KWO_DS_POLYLINE_CACHE *>(oc)->owns_arrays, 1);
  igPolylineCacheDesc o2 = o;
  o2.vertices = own(l.d.size() * sizeof(double));
  std::memcpy(const_cast<void *>(o2.vertices), l.d.data(), l.d.size() * sizeof(double));
  t->UpdatePolylineCache(ctx, oc, &o2);
  t->DrawPolyline(ctx, oc, MSG_RET, nullptr);
  t->DestroyPolylineCache(ctx, oc, MSG_RET, nullptr);
}

// Alpha below 1 blends the context colour (and RGBA lists their own alpha);
// antialiasing and blending are switched off again after the draw.
TEST_F(Polyline, AlphaAndAntialiasState) {
  Lines l;
  l.xy = {2.5, 10.5, 28.5, 10.5};
  struct Case {
    const char *what;
    float alpha;
    int antialias;
    int red;  // expected red of the middle pixel over black, within 2
  } const cases[] = {{"opaque", 1.0f, 0, 255}, {"half", 0.5f, 0, 128}, {"quarter", 0.25f, 0, 64},
                     {"antialiased", 1.0f, 1, -1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    clear_to(0);
    pixel_view();
    t->SetColor(ctx, 0x000000FF, 0);
    ctx->alpha = k.alpha;
    ctx->antialias = k.antialias;
    igPolylineCacheDesc d = l.desc(false, false, swr_pline::kNone);
    void *c = t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr);
    t->DrawPolyline(ctx, c, MSG_RET, nullptr);
    t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
    if (k.red >= 0) EXPECT_NEAR(rgb(15, 10)[0], k.red, 2);
    EXPECT_FALSE(gl->IsEnabled(GL_BLEND));
    EXPECT_FALSE(gl->IsEnabled(GL_LINE_SMOOTH));
  }
  ctx->alpha = 1.0f;
  ctx->antialias = 0;
  // An RGBA vertex list blends by each colour's own alpha.
  clear_to(0);
  pixel_view();
  igPolylineCacheDesc d = l.desc(false, false, swr_pline::kPerVertex);
  const UCHAR rgba[8] = {255, 0, 0, 64, 255, 0, 0, 64};
  igColor four{};
  four.flags = 0x2, four.count = 2, four.colors = const_cast<UCHAR *>(rgba);
  d.vertex_colors = &four;
  void *c = t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr);
  t->DrawPolyline(ctx, c, MSG_RET, nullptr);
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
  EXPECT_NEAR(rgb(15, 10)[0], 64, 2);
}

TEST(PolylineTransforms, PointsAndDirections) {
  const double m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0.5, 1, 2, 3, 1};
  const double p2[2] = {1, 1}, p3[3] = {1, 1, 2};
  double o[3];
  mesaTransformPoint2D_d(p2, o, m);
  EXPECT_DOUBLE_EQ(o[0], 3);
  EXPECT_DOUBLE_EQ(o[1], 5);
  EXPECT_DOUBLE_EQ(o[2], 3);
  mesaTransformPoint3D_d(p3, o, m);  // w = 2
  EXPECT_DOUBLE_EQ(o[0], 1.5);
  EXPECT_DOUBLE_EQ(o[1], 2.5);
  EXPECT_DOUBLE_EQ(o[2], 5.5);
  const float f3[3] = {1, 1, 2};
  float fo[3];
  swrTransformPoint3D(f3, fo, m);
  EXPECT_FLOAT_EQ(fo[0], 1.5f);
  EXPECT_FLOAT_EQ(fo[2], 5.5f);
  const float n[3] = {1, 2, 3};
  const double r[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 9, 9, 9, 1};
  mesaTransformDirection(n, fo, r);  // rows of the upper 3 x 3, no translation
  EXPECT_FLOAT_EQ(fo[0], 14);
  EXPECT_FLOAT_EQ(fo[1], 32);
  EXPECT_FLOAT_EQ(fo[2], 50);
}

}  // namespace
