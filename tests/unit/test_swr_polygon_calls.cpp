// The OpenGL primitives and vertex orders DrawPolygon sends, recorded by
// wrapping the back end's table for the call: strips of k triangles send
// k + 2 vertices, quad strips 2k + 2 in the order w4, w1, w3, w2 first, hidden
// parts fall back to lone polygons, the stencil fill draws fans twice, edge
// flags split outlines, and texture coordinates go only where texturing is on.
#include <string>

#include "test_swr_polygon.h"

namespace {

using swr_poly_test::Mesh;

// One primitive: its mode and the vertex numbers sent inside it.
struct Prim {
  GLenum mode;
  std::vector<int> v;
  bool operator==(const Prim &o) const { return mode == o.mode && v == o.v; }
};

struct Recorder {
  const float *base = nullptr;
  std::vector<Prim> prims;
  int texcoords = 0;
  bool open = false;
};
Recorder g_rec;

void rec_begin(GLenum mode) {
  g_rec.prims.push_back({mode, {}});
  g_rec.open = true;
}
void rec_end() {
  // Empty primitives draw nothing; keep the stream to what reaches pixels.
  if (!g_rec.prims.empty() && g_rec.prims.back().v.empty()) g_rec.prims.pop_back();
  g_rec.open = false;
}
void rec_vertex(const GLfloat *p) {
  if (!g_rec.prims.empty()) g_rec.prims.back().v.push_back(int((p - g_rec.base) / 3));
}
void rec_texcoord(const GLfloat *) { ++g_rec.texcoords; }

class PolyCalls : public swr_poly_test::PolygonSlots {
 protected:
  void SetUp() override {
    PolygonSlots::SetUp();
    gl = const_cast<KwoGL *>(kwo_gl_mesa());
    ASSERT_NE(gl, nullptr);
    saved = *gl;
    mesa = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
    ASSERT_NE(mesa, nullptr);
    pixels.assign(32 * 32 * 4, 0);
    ASSERT_TRUE(gl->OSMesaMakeCurrent(mesa, pixels.data(), GL_UNSIGNED_BYTE, 32, 32));
    ctx->primitiveClass = 2;
    ctx->quality = 2;
  }
  void TearDown() override {
    *gl = saved;
    gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    gl->OSMesaDestroyContext(mesa);
    PolygonSlots::TearDown();
  }
  std::vector<Prim> record(const Mesh &m, KWO_DS_POLYGON d) {
    KWO_DS_POLYGON_CACHE *c = make(d);
    EXPECT_NE(c, nullptr);
    g_rec = Recorder{};
    g_rec.base = m.v.data();
    gl->Begin = rec_begin;
    gl->End = rec_end;
    gl->Vertex3fv = rec_vertex;
    gl->TexCoord2fv = rec_texcoord;
    table.DrawPolygon(ctx, c, MSG_LONGJMP, nullptr);
    *gl = saved;
    destroy(c);
    EXPECT_FALSE(g_rec.open);
    return g_rec.prims;
  }
  KwoGL *gl = nullptr;
  KwoGL saved{};
  OSMesaContext mesa = nullptr;
  std::vector<unsigned char> pixels;
};

// A row of six vertices as triangles [k, k+1, k+2], a quad row of eight
// (bottom 2k, top 2k+1) as [2k, 2k+2, 2k+3, 2k+1], and a fan around 0.
Mesh triangles() {
  Mesh m;
  for (int k = 0; k < 6; ++k) m.v.insert(m.v.end(), {float(k), float(k % 2), 0});
  for (int k = 0; k < 4; ++k) m.conn.insert(m.conn.end(), {3, k, k + 1, k + 2});
  return m;
}
Mesh quads() {
  Mesh m;
  for (int k = 0; k < 4; ++k) m.v.insert(m.v.end(), {float(k), 0, 0, float(k), 1, 0});
  for (int k = 0; k < 3; ++k) m.conn.insert(m.conn.end(), {4, 2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
  return m;
}
Mesh fan() {
  Mesh m;
  for (int k = 0; k < 6; ++k) m.v.insert(m.v.end(), {float(k), float(k * k), 0});
  for (int k = 0; k < 4; ++k) m.conn.insert(m.conn.end(), {3, 0, k + 1, k + 2});
  return m;
}
// One hint byte per list word: the code at each count word.
std::vector<UCHAR> codes(const Mesh &m, std::vector<UCHAR> per_entry) {
  std::vector<UCHAR> h(m.conn.size(), 0);
  size_t e = 0;
  for (size_t p = 0; p < m.conn.size(); p += 1 + m.conn[p]) h[p] = per_entry[e++];
  return h;
}

TEST_F(PolyCalls, StripHintsSendSharedVerticesOnce) {
  struct Case {
    std::string name;
    Mesh m;
    std::vector<UCHAR> per_entry;
    std::vector<Prim> want;
  };
  const std::vector<Case> cases = {
      {"triangle strip", triangles(), {3, 4, 4, 4}, {{GL_TRIANGLE_STRIP, {0, 1, 2, 3, 4, 5}}}},
      {"quad strip", quads(), {1, 2, 2}, {{GL_QUAD_STRIP, {1, 0, 3, 2, 5, 4, 7, 6}}}},
      {"fan", fan(), {5, 6, 6, 6}, {{GL_TRIANGLE_FAN, {0, 1, 2, 3, 4, 5}}}},
      {"two strips", triangles(), {3, 4, 3, 4},
       {{GL_TRIANGLE_STRIP, {0, 1, 2, 3}}, {GL_TRIANGLE_STRIP, {2, 3, 4, 5}}}},
      {"no hints", triangles(), {0, 0, 0, 0},
       {{GL_POLYGON, {0, 1, 2}}, {GL_POLYGON, {1, 2, 3}}, {GL_POLYGON, {2, 3, 4}}, {GL_POLYGON, {3, 4, 5}}}},
      // A continuing code with nothing to continue starts its own strip.
      {"orphan continue", triangles(), {4, 4, 0, 6},
       {{GL_TRIANGLE_STRIP, {0, 1, 2, 3}}, {GL_POLYGON, {2, 3, 4}}, {GL_TRIANGLE_FAN, {3, 4, 5}}}},
  };
  for (const Case &k : cases) {
    std::vector<UCHAR> h = codes(k.m, k.per_entry);
    KWO_DS_POLYGON d = k.m.desc();
    d.hints = h.data();
    EXPECT_EQ(record(k.m, d), k.want) << k.name;
  }
}

TEST_F(PolyCalls, HiddenPartsOrPartColoursIgnoreTheHints) {
  const Mesh m = triangles();
  std::vector<UCHAR> h = codes(m, {3, 4, 4, 4});
  const UCHAR hide[2] = {0, 0};
  UCHAR rgb[3] = {1, 2, 3};
  igColor pc{};
  pc.count = 1, pc.colors = rgb;
  for (int variant = 0; variant < 2; ++variant) {
    KWO_DS_POLYGON d = m.desc();
    d.hints = h.data();
    if (variant == 0) d.hide = hide, d.hide_count = 2;
    if (variant == 1) d.part_colors = &pc;
    const std::vector<Prim> got = record(m, d);
    ASSERT_EQ(got.size(), 4u) << variant;
    for (const Prim &p : got) EXPECT_EQ(p.mode, GLenum(GL_POLYGON)) << variant;
  }
}

TEST_F(PolyCalls, StencilFillDrawsEveryPolygonTwiceAsAFan) {
  ctx->stencilFill = 1;
  const Mesh m = quads();
  std::vector<UCHAR> h = codes(m, {1, 2, 2});
  KWO_DS_POLYGON d = m.desc();
  d.hints = h.data();
  const std::vector<Prim> once = {
      {GL_TRIANGLE_FAN, {0, 2, 3, 1}}, {GL_TRIANGLE_FAN, {2, 4, 5, 3}}, {GL_TRIANGLE_FAN, {4, 6, 7, 5}}};
  std::vector<Prim> want = once;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(record(m, d), want);
}

TEST_F(PolyCalls, OutlineStripsFollowTheEdgeFlags) {
  ctx->primitiveClass = 1;
  Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, {3, 0, 1, 2}};
  struct Case {
    std::vector<UCHAR> hints;
    std::vector<Prim> want;
  };
  const std::vector<Case> cases = {
      {{}, {{GL_LINE_STRIP, {0, 1, 2, 0}}}},
      {{0, 0, 1, 0}, {{GL_LINE_STRIP, {0, 1}}, {GL_LINE_STRIP, {2, 0}}}},
      {{0, 1, 0, 0}, {{GL_LINE_STRIP, {1, 2, 0}}}},
      {{0, 1, 1, 0}, {{GL_LINE_STRIP, {2, 0}}}},
      {{0, 0, 0, 1}, {{GL_LINE_STRIP, {0, 1, 2}}}},
  };
  for (const Case &k : cases) {
    KWO_DS_POLYGON d = m.desc();
    std::vector<UCHAR> h = k.hints;
    if (!h.empty()) d.hints = h.data();
    EXPECT_EQ(record(m, d), k.want) << k.want.size();
  }
  ctx->primitiveClass = 0;
  std::vector<UCHAR> h = {0, 1, 0, 1};
  KWO_DS_POLYGON d = m.desc();
  d.hints = h.data();
  EXPECT_EQ(record(m, d), (std::vector<Prim>{{GL_POINTS, {1}}}));
}

// A line connectivity list longer than the polygon list is drawn whole.
TEST_F(PolyCalls, LineConnectivityIsDrawnInsteadOfOutlines) {
  ctx->primitiveClass = 17;
  ctx->quality = 0;  // no pre-pass
  Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, {3, 0, 1, 2}};
  const std::vector<int32_t> lines = {2, 0, 1, 2, 1, 2, 2, 2, 0, 3, 0, 1, 2};
  KWO_DS_POLYGON d = m.desc();
  d.line_connectivity = lines.data();
  d.line_connectivity_length = int32_t(lines.size());
  EXPECT_EQ(record(m, d), (std::vector<Prim>{{GL_LINE_STRIP, {0, 1}},
                                            {GL_LINE_STRIP, {1, 2}},
                                            {GL_LINE_STRIP, {2, 0}},
                                            {GL_LINE_STRIP, {0, 1, 2}}}));
  // With the pre-pass (quality 2) the fans come first.
  ctx->quality = 2;
  const std::vector<Prim> got = record(m, d);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (Prim{GL_TRIANGLE_FAN, {0, 1, 2}}));
}

TEST_F(PolyCalls, TextureCoordinatesGoOnlyWhereTexturingIsOn) {
  const Mesh m = triangles();
  const std::vector<float> st(12, 0.5f);
  int dummy_texture = 0;
  struct Case {
    bool texture, coords;
    int quality, style, want;
  };
  // 4 triangles of 3 vertices; outlines add the closing vertex.
  const Case cases[] = {{true, true, 2, 2, 12}, {true, true, 1, 2, 12}, {true, true, 0, 2, 0},
                        {false, true, 2, 2, 0}, {true, false, 2, 2, 0}, {true, true, 2, 1, 16},
                        {true, true, 0, 1, 0}};
  for (const Case &k : cases) {
    ctx->currentTexture = k.texture ? &dummy_texture : nullptr;
    ctx->quality = k.quality;
    ctx->primitiveClass = k.style;
    KWO_DS_POLYGON d = m.desc();
    if (k.coords) d.texture_coords = st.data();
    record(m, d);
    EXPECT_EQ(g_rec.texcoords, k.want) << k.quality << " " << k.style;
  }
  ctx->currentTexture = nullptr;
}

}  // namespace
