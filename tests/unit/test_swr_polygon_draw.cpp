// Polygon drawing on an OSMesa context reached through the renderer's table:
// covered pixels against an inside test of the vertices (away from edges),
// Gouraud colours against barycentric interpolation, flat faces coloured by
// their first vertex inside strips and fans, hidden parts, culling, the
// stencil parity fill, quality levels, double precision, outlines with edge
// flags, points, line connectivity and the hidden-line pre-pass.
#include <algorithm>
#include <array>
#include <cmath>

#include "test_swr_polygon.h"

namespace {

using swr_poly_test::Mesh;

constexpr int W = 64, H = 64;
using RGBA = std::array<int, 4>;

class PolyDraw : public swr_poly_test::PolygonSlots {
 protected:
  void SetUp() override {
    PolygonSlots::SetUp();
    gl = kwo_gl_mesa();
    ASSERT_NE(gl, nullptr);
    mesa = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
    ASSERT_NE(mesa, nullptr);
    pixels.assign(W * H * 4, 0);
    ASSERT_TRUE(gl->OSMesaMakeCurrent(mesa, pixels.data(), GL_UNSIGNED_BYTE, W, H));
    gl->Viewport(0, 0, W, H);
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadIdentity();
    gl->Ortho(0, W, 0, H, -10, 10);
    gl->MatrixMode(GL_MODELVIEW);
    gl->LoadIdentity();
    ctx->primitiveClass = 2;
    ctx->quality = 2;
    set_shading(0);
    ctx->lineWidth = 1;
    set_color(255, 255, 255);
    clear();
  }
  void TearDown() override {
    gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    gl->OSMesaDestroyContext(mesa);
    PolygonSlots::TearDown();
  }
  // The context colour and the current colour, as the SetColor slot leaves them.
  void set_color(int r, int g, int b) {
    ctx->color[0] = UCHAR(r), ctx->color[1] = UCHAR(g), ctx->color[2] = UCHAR(b);
    gl->Color4ub(UCHAR(r), UCHAR(g), UCHAR(b), 255);
  }
  // The context shading and the shade model, as the SetShading slot leaves them.
  void set_shading(int s) {
    ctx->shading = s;
    gl->ShadeModel(s ? GL_SMOOTH : GL_FLAT);
  }
  void clear() {
    gl->ClearColor(0, 0, 0, 1);
    gl->ClearStencil(0);
    gl->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  // Creates, draws and destroys the cache of a description.
  void draw(const KWO_DS_POLYGON &d) {
    KWO_DS_POLYGON_CACHE *c = make(d);
    ASSERT_NE(c, nullptr);
    table.DrawPolygon(ctx, c, MSG_LONGJMP, nullptr);
    destroy(c);
    gl->Finish();
  }

 public:
  RGBA at(int x, int y) {
    unsigned char p[4];
    gl->ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  bool lit(int x, int y) {
    const RGBA p = at(x, y);
    return p[0] || p[1] || p[2];
  }
  // Whether any pixel within r of (x, y) is coloured.
  bool lit_near(int x, int y, int r = 1) {
    for (int j = -r; j <= r; ++j)
      for (int i = -r; i <= r; ++i)
        if (lit(x + i, y + j)) return true;
    return false;
  }

 protected:
  const KwoGL *gl = nullptr;
  OSMesaContext mesa = nullptr;
  std::vector<unsigned char> pixels;
};

// Crossing-number inside test and distance to the outline of a closed polygon.
struct Outline {
  std::vector<std::array<double, 2>> p;
  bool inside(double x, double y) const {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      if ((p[i][1] > y) != (p[j][1] > y) &&
          x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0])
        in = !in;
    }
    return in;
  }
  double edge_distance(double x, double y) const {
    double best = 1e30;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      const double ax = p[j][0], ay = p[j][1], dx = p[i][0] - ax, dy = p[i][1] - ay;
      double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
      t = std::clamp(t, 0.0, 1.0);
      best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
  }
};

Mesh mesh_of(const Outline &o) {
  Mesh m;
  for (const auto &q : o.p) m.v.insert(m.v.end(), {float(q[0]), float(q[1]), 0.0f});
  return m;
}

// Every pixel more than 1.5 from the outline is coloured exactly when inside.
void expect_coverage(PolyDraw &t, const Outline &o, const RGBA &color) {
  int wrong = 0, checked = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      if (o.edge_distance(cx, cy) < 1.5) continue;
      ++checked;
      const RGBA p = t.at(x, y);
      const RGBA want = o.inside(cx, cy) ? color : RGBA{0, 0, 0, 255};
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) ++wrong;
    }
  EXPECT_GT(checked, W * H / 2);
  EXPECT_EQ(wrong, 0);
}

const std::vector<Outline> kConvex = {
    {{{8, 8}, {56, 12}, {20, 50}}},
    {{{32, 4}, {58, 24}, {48, 58}, {16, 58}, {6, 24}}},
    {{{10, 10}, {54, 10}, {54, 40}, {10, 40}}},
};
const std::vector<Outline> kConcave = {
    {{{6, 6}, {58, 6}, {58, 58}, {32, 20}, {6, 58}}},                   // a notch from the top
    {{{8, 8}, {56, 8}, {56, 20}, {20, 20}, {20, 44}, {56, 44}, {56, 56}, {8, 56}}},  // a C
};

TEST_F(PolyDraw, FlatPolygonsCoverTheirInside) {
  for (const Outline &o : kConvex) {
    clear();
    draw(mesh_of(o).desc());
    expect_coverage(*this, o, {255, 255, 255, 255});
  }
}

TEST_F(PolyDraw, StencilFillFillsConcavePolygonsByParityAndLeavesNoStencil) {
  ctx->stencilFill = 1;
  for (const Outline &o : kConcave) {
    clear();
    gl->Enable(GL_DEPTH_TEST);
    draw(mesh_of(o).desc());
    expect_coverage(*this, o, {255, 255, 255, 255});
    std::vector<unsigned char> st(W * H, 1);
    gl->ReadPixels(0, 0, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    EXPECT_EQ(std::count(st.begin(), st.end(), 0), W * H);
    EXPECT_FALSE(gl->IsEnabled(GL_STENCIL_TEST));
  }
}

TEST_F(PolyDraw, GouraudColoursInterpolateBarycentrically) {
  const Outline o{{{4, 4}, {60, 10}, {14, 60}}};
  UCHAR cols[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  struct Case {
    std::vector<int32_t> order;  // vertex order of the list
  };
  for (const Case &k : {Case{{3, 0, 1, 2}}, Case{{3, 2, 0, 1}}}) {
    clear();
    set_shading(1);
    Mesh m = mesh_of(o);
    m.conn = k.order;
    KWO_DS_POLYGON d = m.desc();
    igColor vc{};
    vc.count = 3, vc.colors = cols;
    d.vertex_colors = &vc;
    draw(d);
    const auto &a = o.p[0], &b = o.p[1], &c = o.p[2];
    const double den = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
    int worst = 0, checked = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        if (!o.inside(px, py) || o.edge_distance(px, py) < 1.5) continue;
        const double l0 = ((b[1] - c[1]) * (px - c[0]) + (c[0] - b[0]) * (py - c[1])) / den;
        const double l1 = ((c[1] - a[1]) * (px - c[0]) + (a[0] - c[0]) * (py - c[1])) / den;
        const double l2 = 1 - l0 - l1;
        const RGBA p = at(x, y);
        const double want[3] = {255 * l0, 255 * l1, 255 * l2};
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, int(std::lround(std::fabs(p[ch] - want[ch]))));
        ++checked;
      }
    EXPECT_GT(checked, 500);
    EXPECT_LE(worst, 2);
  }
}

// A row of triangles [v_k, v_k+1, v_k+2] and a row of quads; each face of a
// flat-shaded mesh takes the colour of its first vertex, with strip hints or
// without, and the hints change no pixel.
struct Strip {
  Mesh m;
  std::vector<UCHAR> hints;
  std::vector<std::array<double, 2>> centres;
  std::vector<int32_t> first;  // first vertex of each face
};

Strip triangle_strip(int code_first, int code_next) {
  Strip s;
  for (int k = 0; k < 6; ++k) s.m.v.insert(s.m.v.end(), {float(6 + 10 * k), k % 2 ? 50.0f : 10.0f, 0.0f});
  for (int k = 0; k < 4; ++k) {
    s.m.conn.insert(s.m.conn.end(), {3, k, k + 1, k + 2});
    s.hints.insert(s.hints.end(), {UCHAR(k ? code_next : code_first), 0, 0, 0});
    double cx = 0, cy = 0;
    for (int j = 0; j < 3; ++j) cx += s.m.v[3 * (k + j)] / 3.0, cy += s.m.v[3 * (k + j) + 1] / 3.0;
    s.centres.push_back({cx, cy});
    s.first.push_back(k);
  }
  return s;
}

Strip fan() {
  Strip s;
  s.m.v = {32, 32, 0};
  for (int k = 0; k < 5; ++k) {
    const double a = 0.3 + k * 1.2;
    s.m.v.insert(s.m.v.end(), {float(32 + 28 * std::cos(a)), float(32 + 28 * std::sin(a)), 0.0f});
  }
  for (int k = 0; k < 4; ++k) {
    s.m.conn.insert(s.m.conn.end(), {3, 0, k + 1, k + 2});
    s.hints.insert(s.hints.end(), {UCHAR(k ? 6 : 5), 0, 0, 0});
    double cx = 0, cy = 0;
    for (int32_t v : {0, k + 1, k + 2}) cx += s.m.v[3 * v] / 3.0, cy += s.m.v[3 * v + 1] / 3.0;
    s.centres.push_back({cx, cy});
    s.first.push_back(0);  // the hub is every face's first vertex
  }
  return s;
}

Strip quad_strip() {
  Strip s;
  // bottom b_k = 2k, top t_k = 2k + 1
  for (int k = 0; k < 4; ++k) {
    s.m.v.insert(s.m.v.end(), {float(6 + 16 * k), 10.0f, 0.0f});
    s.m.v.insert(s.m.v.end(), {float(6 + 16 * k), 50.0f, 0.0f});
  }
  for (int k = 0; k < 3; ++k) {
    s.m.conn.insert(s.m.conn.end(), {4, 2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
    s.hints.insert(s.hints.end(), {UCHAR(k ? 2 : 1), 0, 0, 0, 0});
    s.centres.push_back({14.0 + 16 * k, 30});
    s.first.push_back(2 * k);
  }
  return s;
}

TEST_F(PolyDraw, FlatFacesTakeTheirFirstVertexColourInStripsAndFans) {
  std::vector<UCHAR> cols;
  for (int v = 0; v < 8; ++v) cols.insert(cols.end(), {UCHAR(30 * v + 20), UCHAR(200 - 20 * v), UCHAR(10 * v)});
  igColor vc{};
  vc.count = 8, vc.colors = cols.data();
  const std::vector<Strip> strips = {triangle_strip(3, 4), quad_strip(), fan()};
  for (const Strip &s : strips) {
    std::vector<std::vector<unsigned char>> pictures;
    for (bool hinted : {false, true}) {
      clear();
      KWO_DS_POLYGON d = s.m.desc();
      d.vertex_colors = &vc;
      std::vector<UCHAR> h = s.hints;
      if (hinted) d.hints = h.data();
      draw(d);
      for (size_t f = 0; f < s.centres.size(); ++f) {
        const RGBA p = at(int(s.centres[f][0]), int(s.centres[f][1]));
        const UCHAR *want = &cols[3 * s.first[f]];
        EXPECT_EQ(p[0], want[0]) << "face " << f << " hinted " << hinted;
        EXPECT_EQ(p[1], want[1]) << "face " << f << " hinted " << hinted;
        EXPECT_EQ(p[2], want[2]) << "face " << f << " hinted " << hinted;
      }
      pictures.emplace_back(W * H * 4);
      gl->ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pictures.back().data());
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
  }
}

TEST_F(PolyDraw, HiddenPartsAndPartColoursDrawLonePolygons) {
  // Five squares in a row; the hidden array [0, 1] repeats its last flag.
  Mesh m;
  for (int k = 0; k < 5; ++k) {
    const float x = 2.0f + 12 * k;
    m.v.insert(m.v.end(), {x, 20, 0, x + 10, 20, 0, x + 10, 40, 0, x, 40, 0});
    m.conn.insert(m.conn.end(), {4, 4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3});
  }
  m.conn.insert(m.conn.begin() + 5, 0);  // an empty entry does not count
  std::vector<UCHAR> hints(m.conn.size(), 1);  // would make strips of nonsense
  UCHAR parts[15];
  for (int k = 0; k < 5; ++k) parts[3 * k] = UCHAR(50 * k + 40), parts[3 * k + 1] = 7, parts[3 * k + 2] = 99;
  igColor pc{};
  pc.count = 5, pc.colors = parts;
  struct Case {
    std::vector<UCHAR> hide;
    std::vector<bool> shown;
    bool part_colors;
  };
  const std::vector<Case> cases = {
      {{0, 1}, {true, false, false, false, false}, false},
      {{1, 0, 1, 0, 0}, {false, true, false, true, true}, false},
      {{}, {true, true, true, true, true}, true},
      {{0, 0, 1}, {true, true, false, false, false}, true},
  };
  for (const Case &k : cases) {
    clear();
    KWO_DS_POLYGON d = m.desc();
    d.hints = hints.data();
    if (!k.hide.empty()) d.hide = k.hide.data(), d.hide_count = int32_t(k.hide.size());
    if (k.part_colors) d.part_colors = &pc;
    draw(d);
    for (int s = 0; s < 5; ++s) {
      const RGBA p = at(7 + 12 * s, 30);
      if (!k.shown[s]) {
        EXPECT_FALSE(p[0] || p[1] || p[2]) << s;
      } else if (k.part_colors) {
        EXPECT_EQ(p[0], parts[3 * s]) << s;
        EXPECT_EQ(p[2], 99) << s;
      } else {
        EXPECT_EQ(p[0], 255) << s;
      }
    }
  }
}

// Culling keeps the winding of every strip form: counter-clockwise faces stay.
TEST_F(PolyDraw, CullingSeesTheWindingOfEachForm) {
  gl->Enable(GL_CULL_FACE);
  gl->CullFace(GL_BACK);
  const std::vector<Strip> strips = {quad_strip(), fan()};
  for (const Strip &s : strips)
    for (bool reversed : {false, true})
      for (bool hinted : {false, true}) {
        clear();
        Strip t = s;
        // Reversing each entry's vertices turns its faces clockwise.
        for (size_t p = 0; p < t.m.conn.size(); p += 1 + t.m.conn[p])
          if (reversed) std::reverse(t.m.conn.begin() + p + 1, t.m.conn.begin() + p + 1 + t.m.conn[p]);
        KWO_DS_POLYGON d = t.m.desc();
        if (hinted && !reversed) d.hints = t.hints.data();
        draw(d);
        for (const auto &c : t.centres) EXPECT_EQ(lit(int(c[0]), int(c[1])), !reversed) << hinted;
      }
  gl->Disable(GL_CULL_FACE);
}

TEST_F(PolyDraw, AlphaBlendsWithTheBackground) {
  set_color(200, 100, 0);
  ctx->alpha = 0.5f;
  const Outline o = kConvex[2];
  draw(mesh_of(o).desc());
  const RGBA p = at(32, 25);
  EXPECT_NEAR(p[0], 100, 2);
  EXPECT_NEAR(p[1], 50, 2);
  EXPECT_FALSE(gl->IsEnabled(GL_BLEND));  // the clean-up leaves it off
}

TEST_F(PolyDraw, QualityZeroDrawsOutlinesOnly) {
  ctx->quality = 0;
  const Outline o = kConvex[2];
  draw(mesh_of(o).desc());
  EXPECT_FALSE(lit(32, 25));
  EXPECT_TRUE(lit_near(32, 10));
  EXPECT_TRUE(lit_near(10, 25));
  GLint mode[2] = {0, 0};
  gl->GetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_FILL);
}

// Double precision: the managed model-view moves the vertices before OpenGL
// sees them, 2-D caches included.
TEST_F(PolyDraw, DoublePrecisionTransformsOnTheHost) {
  for (int per : {2, 3}) {
    for (int type : {0, 1}) {
      clear();
      ctx->flags |= KWO_DS_MMMODELVIEW;
      KWO_MMSetMode(ctx->matrixManager, KWO_MM_MODELVIEW);
      KWO_MMLoadIdentity(ctx->matrixManager);
      const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 20, 0, 1};
      KWO_MMMultCurrent(ctx->matrixManager, shift);
      const std::vector<double> vd = per == 2 ? std::vector<double>{0, 0, 20, 0, 20, 20, 0, 20}
                                              : std::vector<double>{0, 0, 0, 20, 0, 0, 20, 20, 0, 0, 20, 0};
      const std::vector<float> vf(vd.begin(), vd.end());
      Mesh m{vf, per, {}};
      KWO_DS_POLYGON d = m.desc();
      if (type == 1) d.vertices = vd.data(), d.value_type = 1;
      draw(d);
      ctx->flags &= ~KWO_DS_MMMODELVIEW;
      EXPECT_TRUE(lit(40, 30)) << per << type;
      EXPECT_FALSE(lit(10, 10)) << per << type;
    }
  }
}

// ---- Outlines and points

// Triangle a b c with an axis edge a-b, an axis edge c-a and a diagonal b-c.
struct Tri {
  Mesh m{{10.5f, 10.5f, 0, 50.5f, 10.5f, 0, 10.5f, 50.5f, 0}, 3, {3, 0, 1, 2}};
};

TEST_F(PolyDraw, OutlinesLeaveOutFlaggedEdges) {
  ctx->primitiveClass = 1;
  struct Case {
    std::array<UCHAR, 3> flags;  // edge flags of a, b, c
    std::array<bool, 3> drawn;   // edges a-b, b-c, c-a
  };
  const Case cases[] = {
      {{0, 0, 0}, {true, true, true}},   {{0, 1, 0}, {true, false, true}}, {{1, 0, 0}, {false, true, true}},
      {{1, 1, 0}, {false, false, true}}, {{0, 0, 1}, {true, true, false}}, {{1, 1, 1}, {false, false, false}},
  };
  for (const Case &k : cases) {
    clear();
    Tri t;
    KWO_DS_POLYGON d = t.m.desc();
    std::vector<UCHAR> hints = {0, k.flags[0], k.flags[1], k.flags[2]};
    d.hints = hints.data();
    draw(d);
    EXPECT_EQ(lit_near(30, 10), k.drawn[0]) << int(k.flags[0]) << int(k.flags[1]) << int(k.flags[2]);
    EXPECT_EQ(lit_near(30, 30), k.drawn[1]) << int(k.flags[0]) << int(k.flags[1]) << int(k.flags[2]);
    EXPECT_EQ(lit_near(10, 30), k.drawn[2]) << int(k.flags[0]) << int(k.flags[1]) << int(k.flags[2]);
    EXPECT_FALSE(lit(20, 20));  // never filled
  }
}

TEST_F(PolyDraw, PointsLeaveOutFlaggedVertices) {
  ctx->primitiveClass = 0;
  const std::array<std::array<UCHAR, 3>, 4> cases = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}}};
  for (const auto &f : cases) {
    clear();
    Tri t;
    KWO_DS_POLYGON d = t.m.desc();
    std::vector<UCHAR> hints = {0, f[0], f[1], f[2]};
    d.hints = hints.data();
    draw(d);
    EXPECT_EQ(lit(10, 10), !f[0]);
    EXPECT_EQ(lit(50, 10), !f[1]);
    EXPECT_EQ(lit(10, 50), !f[2]);
    EXPECT_FALSE(lit(30, 10));
  }
}

// Line connectivity replaces the outlines; part colours follow its entries.
TEST_F(PolyDraw, LineConnectivityDrawsItsOwnEntries) {
  ctx->primitiveClass = 1;
  Mesh m{{10.5f, 10.5f, 0, 50.5f, 10.5f, 0, 50.5f, 50.5f, 0, 10.5f, 50.5f, 0}, 3, {4, 0, 1, 2, 3}};
  const std::vector<int32_t> lines = {2, 0, 1, 0, 2, 1, 2, 2, 2, 3, -1, 2, 3, 0};
  UCHAR parts[9] = {200, 0, 0, 0, 200, 0, 0, 0, 200};
  igColor pc{};
  pc.count = 3, pc.colors = parts;
  KWO_DS_POLYGON d = m.desc();
  d.line_connectivity = lines.data();
  d.line_connectivity_length = int32_t(lines.size());
  d.part_colors = &pc;
  draw(d);
  EXPECT_EQ(at(30, 10), (RGBA{200, 0, 0, 255}));  // entry 0
  EXPECT_EQ(at(50, 30), (RGBA{0, 200, 0, 255}));  // entry 1
  EXPECT_EQ(at(30, 50), (RGBA{0, 0, 200, 255}));  // entry 2
  EXPECT_FALSE(lit_near(10, 30));                 // after the -1: not drawn, nor the outline's edge
}

// A front square over a back square in one mesh: the back square's edge
// behind the front one shows in the lines style and is hidden by the
// hidden-line pre-pass at qualities 1 and 2, not at quality 0.
TEST_F(PolyDraw, HiddenLinePrePassHidesLinesBehind) {
  Mesh m{{20.5f, 20.5f, 1, 50.5f, 20.5f, 1, 50.5f, 50.5f, 1, 20.5f, 50.5f, 1,   // front
          8.5f, 8.5f, -1, 36.5f, 8.5f, -1, 36.5f, 36.5f, -1, 8.5f, 36.5f, -1},  // back
         3,
         {4, 0, 1, 2, 3, 4, 4, 5, 6, 7}};
  struct Case {
    int style, quality;
    bool back_edge_seen;
  };
  const Case cases[] = {{1, 2, true}, {17, 2, false}, {17, 1, false}, {17, 0, true}, {16, 2, true}};
  for (const Case &k : cases) {
    clear();
    gl->Enable(GL_DEPTH_TEST);
    gl->DepthFunc(GL_LEQUAL);
    ctx->primitiveClass = k.style;
    ctx->quality = k.quality;
    ctx->clearColor = 0xFF000000u;  // black background
    draw(m.desc());
    if (k.style == 16) {
      EXPECT_TRUE(lit(8, 8));     // a vertex of the back square in the open
      EXPECT_FALSE(lit(36, 36));  // one behind the front square
      EXPECT_TRUE(lit(50, 50));   // one of the front square
      continue;
    }
    EXPECT_EQ(lit(36, 28), k.back_edge_seen) << k.style << " " << k.quality;  // back edge x = 36.5 behind
    EXPECT_TRUE(lit(36, 14)) << k.style << " " << k.quality;                  // back edge in the open
    EXPECT_TRUE(lit(20, 40)) << k.style << " " << k.quality;                  // front edge
    GLfloat range[2] = {0, 0};
    gl->GetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[1], 1.0f);
  }
  gl->Disable(GL_DEPTH_TEST);
}

}  // namespace

namespace {

// A quad tilted about the y axis under a light along +z: flat faces use the
// facet normal, smooth vertices their own normals (here given sideways, so
// only the ambient part is left). Colour = 0.2 c + (n . l) c.
TEST_F(PolyDraw, LightingUsesFacetOrVertexNormals) {
  gl->Enable(GL_LIGHTING);
  gl->Enable(GL_LIGHT0);
  ctx->flags |= KWO_DS_LIGHTING | KWO_DS_SPECULAR;
  ctx->specular = 0;  // black: no highlight
  set_color(200, 100, 0);
  Mesh m{{10, 10, 0, 50, 10, -8, 50, 50, -8, 10, 50, 0}, 3, {}};
  const float sideways[12] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  const double nl = 1600 / std::hypot(320.0, 1600.0);
  struct Case {
    int shading;
    bool given;
    double factor;
  };
  const Case cases[] = {{0, false, 0.2 + nl}, {1, false, 0.2 + nl}, {0, true, 0.2 + nl}, {1, true, 0.2}};
  for (const Case &k : cases) {
    clear();
    set_shading(k.shading);
    KWO_DS_POLYGON d = m.desc();
    if (k.given) d.normals = sideways;
    draw(d);
    const RGBA p = at(30, 30);
    EXPECT_NEAR(p[0], std::min(255.0, 200 * k.factor), 2) << k.shading << k.given;
    EXPECT_NEAR(p[1], std::min(255.0, 100 * k.factor), 2) << k.shading << k.given;
    EXPECT_TRUE(gl->IsEnabled(GL_LIGHTING));  // left on for the next graphic
  }
  gl->Disable(GL_LIGHTING);
}

// Colour indices draw their colour-table colour through the index map; an
// index outside the map sends nothing and the current colour stays.
TEST_F(PolyDraw, ColourIndicesDrawTheirTableColour) {
  Mesh m{{4, 20, 0, 28, 20, 0, 28, 40, 0, 4, 40, 0, 36, 20, 0, 60, 20, 0, 60, 40, 0, 36, 40, 0},
         3,
         {4, 0, 1, 2, 3, 4, 4, 5, 6, 7}};
  std::vector<int32_t> map(128);
  for (int i = 0; i < 128; ++i) map[i] = 127 - i;
  UCHAR idx[2] = {200, 10};
  igColor pc{};
  pc.flags = IG_COLOR_INDEX, pc.count = 2, pc.colors = idx;
  struct Case {
    bool with_map;
    RGBA left, right;
  };
  const int g117 = int(117 * (255.0f / 127.0f)), g10 = int(10 * (255.0f / 127.0f));
  const Case cases[] = {{true, {0, 255, 0, 255}, {g117, g117, g117, 255}},
                        {false, {0, 255, 0, 255}, {g10, g10, g10, 255}}};
  for (const Case &k : cases) {
    clear();
    ctx->colorModel = 1;
    ctx->nColors = 128;
    ctx->colorIndexMap = k.with_map ? map.data() : nullptr;
    set_color(0, 255, 0);
    KWO_DS_POLYGON d = m.desc();
    d.part_colors = &pc;
    draw(d);
    const RGBA l = at(16, 30), r = at(48, 30);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(l[ch], k.left[ch], 1) << k.with_map;
      EXPECT_NEAR(r[ch], k.right[ch], 1) << k.with_map;
    }
  }
  ctx->colorIndexMap = nullptr;
}

}  // namespace

namespace {

// Smooth colours survive only where nothing forces flat faces: quality 1
// does, and vector output does unless its flags take smooth polygons, in
// which case the vector writer is told (bit 0x10).
TEST_F(PolyDraw, FlatShadingIsForcedByQualityAndVectorOutput) {
  Mesh m{{4, 4, 0, 60, 4, 0, 32, 60, 0}, 3, {}};
  UCHAR cols[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  igColor vc{};
  vc.count = 3, vc.colors = cols;
  struct Case {
    int quality;
    bool vector;
    uint32_t options;
    bool smooth;
    uint32_t options_after;
  };
  const Case cases[] = {{2, false, 0, true, 0},          {1, false, 0, false, 0},
                        {2, true, 0, false, 0},          {2, true, 0x8, false, 0x8},
                        {2, true, 0x9, true, 0x19},      {2, true, 0x208, true, 0x218},
                        {1, true, 0x9, false, 0x9}};
  for (const Case &k : cases) {
    clear();
    set_shading(1);
    ctx->quality = k.quality;
    if (k.vector) ctx->flags |= KWO_DS_FEEDBACK;
    ctx->vectorOptions = k.options;
    KWO_DS_POLYGON d = m.desc();
    d.vertex_colors = &vc;
    draw(d);
    ctx->flags &= ~KWO_DS_FEEDBACK;
    // Two points far apart inside the triangle differ only when smooth.
    const bool differ = at(16, 10) != at(46, 10);
    EXPECT_EQ(differ, k.smooth) << k.quality << " " << k.options;
    EXPECT_EQ(ctx->vectorOptions, k.options_after) << k.quality << " " << k.options;
  }
}

}  // namespace

namespace {

// Colours that cannot be walked (the destination's palette is gone) end the
// draw with the message before anything is drawn or changed.
TEST_F(PolyDraw, UnwalkableColoursDrawNothing) {
  Mesh m{{4, 4, 0, 60, 4, 0, 32, 60, 0}, 3, {}};
  UCHAR idx[1] = {3};
  igColor pc{};
  pc.flags = IG_COLOR_INDEX, pc.count = 1, pc.colors = idx;
  ctx->paletteId = 987654;  // no palette answers to it
  KWO_DS_POLYGON d = m.desc();
  d.part_colors = &pc;
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  table.DrawPolygon(ctx, c, MSG_SUPPRESS, &es);
  gl->Finish();
  EXPECT_NE(es.code, 0);
  EXPECT_FALSE(lit(32, 20));
  EXPECT_FALSE(gl->IsEnabled(GL_NORMALIZE));
  bool jumped = false;
  try {
    table.DrawPolygon(ctx, c, MSG_LONGJMP, nullptr);
  } catch (const kwo::LongJump &) {
    jumped = true;
  }
  EXPECT_TRUE(jumped);
  ctx->paletteId = 0;
  destroy(c);
}

}  // namespace

namespace {

// Double precision with lighting: normals go through the inverse transpose
// of the managed model-view, so a quad facing +z turned 40 degrees about y
// is lit by cos 40.
TEST_F(PolyDraw, DoublePrecisionTurnsNormalsWithTheModelView) {
  gl->Enable(GL_LIGHTING);
  gl->Enable(GL_LIGHT0);
  ctx->flags |= KWO_DS_LIGHTING | KWO_DS_SPECULAR | KWO_DS_MMMODELVIEW;
  ctx->specular = 0;
  set_color(200, 100, 0);
  const double a = 40 * M_PI / 180, c = std::cos(a), s = std::sin(a);
  // Column-major: rotation about y, then a move to the middle of the buffer.
  const double m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 32, 32, 0, 1};
  KWO_MMSetMode(ctx->matrixManager, KWO_MM_MODELVIEW);
  KWO_MMLoadIdentity(ctx->matrixManager);
  KWO_MMMultCurrent(ctx->matrixManager, m);
  Mesh q{{-12, -12, 0, 12, -12, 0, 12, 12, 0, -12, 12, 0}, 3, {}};
  for (int shading : {0, 1}) {
    clear();
    set_shading(shading);
    draw(q.desc());
    const RGBA p = at(32, 32);
    EXPECT_NEAR(p[0], 200 * (0.2 + c), 2) << shading;
    EXPECT_NEAR(p[1], 100 * (0.2 + c), 2) << shading;
  }
  ctx->flags &= ~(KWO_DS_LIGHTING | KWO_DS_MMMODELVIEW);
  gl->Disable(GL_LIGHTING);
}

}  // namespace
