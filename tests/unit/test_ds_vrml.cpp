// The VRML device: the nodes its slots write for transforms, lights, scene
// settings, line sets, face sets, point sets, textures and text, read back
// from a memory stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "devservices/ds_vrml.h"
#include "kwo/devservices.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_polyline.h"
#include "kwo/ds_text.h"
#include "kwo_test_env.h"

namespace {

// Fixture that gives a test its own VRML context writing into a memory stream. A test sets state
// through the device table, draws, and calls take() to get the node text produced since the
// previous take(). The context stays between BeginUse and EndUse for the whole test, so a test
// that ends the use itself has to begin it again before TearDown.
class DsVrml : public kwo_test::Session {
 protected:
  void SetUp() override {
    table = KWO_GraphDeviceLookup("VRML");
    ASSERT_NE(table, nullptr);
    ctx = table->CreateContext(0, MSG_LONGJMP, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->dist = table;
    fp = open_memstream(&buf, &len);
    ASSERT_NE(fp, nullptr);
    // Parameter 256 hands the device its output stream. It is set before BeginUse so that the
    // stream is in place for anything written while the context is in use.
    table->SetDeviceParameter(ctx, 256, fp);
    table->BeginUse(ctx, MSG_LONGJMP, nullptr);
  }
  void TearDown() override {
    // EndUse comes first because it may still write the closing brackets of open Transforms, and
    // it needs the stream for that.
    table->EndUse(ctx, MSG_LONGJMP, nullptr);
    // The context lets go of the stream before fclose, so DestroyContext never runs with a pointer
    // to a closed FILE.
    table->SetDeviceParameter(ctx, 256, nullptr);
    std::fclose(fp);
    // The buffer of open_memstream belongs to the caller. It may be freed only after fclose, since
    // closing flushes once more and can still move it.
    std::free(buf);
    table->DestroyContext(ctx, MSG_LONGJMP, nullptr);
  }
  // What was written since the last call.
  std::string take() {
    // buf and len are brought up to date by a flush, not by the writes themselves; without it the
    // copy would miss the latest text.
    std::fflush(fp);
    std::string s(buf, len);
    // Going back to position 0 and flushing resets len to 0, so the next text overwrites the old
    // one. If 100 bytes are followed by 20, the next take() copies 20 and the stale tail stays
    // out.
    std::rewind(fp);
    std::fflush(fp);
    return s;
  }

  // Runs the full life of a polyline cache: create, draw, destroy. A failing ASSERT leaves this
  // helper, not the test, so after a null cache the caller goes on and finds no text in take().
  void draw_lines(const igPolylineCacheDesc &d) {
    void *c = table->CreatePolylineCache(ctx, &d, 0, MSG_LONGJMP, nullptr);
    ASSERT_NE(c, nullptr);
    table->DrawPolyline(ctx, c, MSG_LONGJMP, nullptr);
    table->DestroyPolylineCache(ctx, c, MSG_LONGJMP, nullptr);
  }
  // The polygon counterpart of draw_lines, with the same limit on what its ASSERT stops.
  void draw_polygons(const KWO_DS_POLYGON &d) {
    void *c = table->CreatePolygonCache(ctx, &d, 0, MSG_LONGJMP, nullptr);
    ASSERT_NE(c, nullptr);
    table->DrawPolygon(ctx, c, 0, nullptr);
    table->DestroyPolygonCache(ctx, c, MSG_LONGJMP, nullptr);
  }

  DIST *table = nullptr;
  KWO_DS_CONTEXT *ctx = nullptr;
  FILE *fp = nullptr;
  // The stream may reallocate this as it grows, so the address is good just until the next write
  // or flush. take() therefore returns a copy.
  char *buf = nullptr;
  size_t len = 0;
};

// The integers of the first "<name> [ ... ]" list of a node text.
std::vector<int> ints_of(const std::string &s, const std::string &name) {
  std::vector<int> out;
  const size_t at = s.find(name + " [");
  // A missing list and an empty list both give an empty vector; a test that cares about the
  // difference must look for the node itself.
  if (at == std::string::npos) return out;
  const size_t end = s.find(']', at);
  // Skips the name and the two characters " [". For "coordIndex" that is 10 + 2 = 12 characters
  // past the match, and the length is shortened by the same 12.
  const std::string body = s.substr(at + name.size() + 2, end - at - name.size() - 2);
  // Meant for index lists: a decimal such as 1.5 would come back as the two integers 1 and 5.
  std::regex num("-?[0-9]+");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), num); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi(it->str()));
  return out;
}

// Counts matches that do not overlap, since the search resumes behind the whole match. The text
// looked for must not be empty, or the position would never advance and the loop would not end.
int count_of(const std::string &s, const std::string &what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// Counts the rows of the first point list by their ",\n" endings. This works because the device
// puts a comma after the last row too; text without such a list gives 0.
int points_of(const std::string &s) {
  const size_t at = s.find("point [");
  if (at == std::string::npos) return 0;
  const std::string body = s.substr(at, s.find(']', at) - at);
  return count_of(body, ",\n");
}

TEST_F(DsVrml, PolylineIndexListsFollowStripShadingAndClosing) {
  const float v[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}};
  // One row is the vertex count, the strip, shading and closed settings, and the expected indices,
  // where -1 ends a run. With shading 0 a strip is split into separate segments, so 0 1 2 becomes
  // 0 1 -1 1 2 -1. Without strip the vertices pair up, and a fifth one is left as a run of its
  // own.
  struct Case {
    int n, strip, shading, closed;
    std::vector<int> want;
  } cases[] = {
      {3, 1, 1, 0, {0, 1, 2, -1}},
      {3, 1, 0, 0, {0, 1, -1, 1, 2, -1}},
      {3, 1, 1, 1, {0, 1, 2, 0, -1}},
      {4, 0, 1, 0, {0, 1, -1, 2, 3, -1}},
      {5, 0, 1, 0, {0, 1, -1, 2, 3, -1, 4, -1}},
      {1, 1, 0, 0, {}},
  };
  // Class 1 selects line output, for polylines here and for polygon outlines further down.
  table->SetPrimitiveClass(ctx, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " strip " << c.strip << " shading " << c.shading);
    igPolylineCacheDesc d{};
    d.vertices = v;
    d.values_per_vertex = 3;
    d.vertex_count = c.n;
    d.strip = c.strip;
    // There is no connectivity array here, so the length serves as the closed flag: 1 makes the
    // run return to its first vertex, 0 1 2 0 -1.
    d.connectivity_length = c.closed;
    table->SetShading(ctx, c.shading);
    draw_lines(d);
    const std::string s = take();
    EXPECT_NE(s.find("\tgeometry IndexedLineSet {\n"), std::string::npos);
    // The single vertex expects no indices, which ints_of also reports for an absent list. The
    // check before this one shows that the node is written all the same.
    EXPECT_EQ(ints_of(s, "coordIndex"), c.want);
  }
}

TEST_F(DsVrml, HiddenPartKeepsItsColourButNoIndices) {
  const float v[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  // Three polylines of two vertices, each led by its count. The length given below counts all
  // words, 3 * (1 + 2) = 9.
  const int32_t conn[] = {2, 0, 1, 2, 2, 3, 2, 4, 5};
  // One flag per polyline, not per vertex: the middle one, vertices 2 and 3, is hidden.
  const UCHAR hide[] = {0, 1, 0};
  UCHAR rgb[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  igColor parts{};
  parts.count = 3;
  parts.colors = rgb;
  igPolylineCacheDesc d{};
  d.vertices = v;
  d.values_per_vertex = 2;
  d.vertex_count = 6;
  d.connectivity = conn;
  d.connectivity_length = 9;
  d.strip = 1;
  d.hide_count = 3;
  d.hide = hide;
  d.part_colors = &parts;
  table->SetPrimitiveClass(ctx, 1);
  table->SetShading(ctx, 1);
  draw_lines(d);
  const std::string s = take();
  EXPECT_EQ(ints_of(s, "coordIndex"), (std::vector<int>{0, 1, -1, 4, 5, -1}));
  EXPECT_NE(s.find("\tappearance Appearance {}\n"), std::string::npos);
  EXPECT_NE(s.find("1.0000 0.0000 0.0000,\n\t\t\t0.0000 1.0000 0.0000,\n\t\t\t0.0000 0.0000 1.0000,"),
            std::string::npos);
  // Colour indices keep the part numbers. The third polyline still uses 2, because the hidden
  // part's colour stays in the list and nothing is renumbered.
  EXPECT_EQ(ints_of(s, "colorIndex"), (std::vector<int>{0, 2}));
  // 2-D vertices print with a zero z; only indices up to 5 are written.
  EXPECT_NE(s.find("\t\t\t2.000000 1.000000 0.0,\n"), std::string::npos);
  // Vertices 2 and 3 are still written although no index names them; dropping them would shift the
  // indices 4 and 5.
  EXPECT_EQ(points_of(s), 6);
}

TEST_F(DsVrml, PolygonOutlinesFacesAndPoints) {
  // The last two vertices are named by no connectivity word and exist to show that they are left
  // out.
  const float v[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}};
  const int32_t conn[] = {3, 0, 1, 2};
  UCHAR edges[] = {0, 0, 1, 0};  // one flag per connectivity word: vertex 1's leaving edge hidden
  KWO_DS_POLYGON d{};
  d.vertices = v;
  d.values_per_vertex = 3;
  d.vertex_count = 5;
  d.connectivity = conn;
  d.connectivity_length = 4;
  d.hints = edges;  // one flag per connectivity word, the count word first
  table->SetShading(ctx, 1);
  table->SetPrimitiveClass(ctx, 1);
  draw_polygons(d);
  std::string s = take();
  // The flag at word 2 belongs to vertex 1, so the edge from 1 to 2 is missing: the outline runs 0
  // 1, breaks, and goes on with 2 0.
  EXPECT_EQ(ints_of(s, "coordIndex"), (std::vector<int>{0, 1, -1, 2, 0, -1}));
  EXPECT_EQ(points_of(s), 3) << "vertices no index names are not written";

  d.hints = nullptr;
  table->SetPrimitiveClass(ctx, 2);
  // Culling is what turns into "solid TRUE" in the face set.
  table->SetCulling(ctx, 1);
  draw_polygons(d);
  s = take();
  EXPECT_NE(s.find("\tgeometry IndexedFaceSet {\n\t\tsolid TRUE\n"), std::string::npos);
  EXPECT_EQ(ints_of(s, "coordIndex"), (std::vector<int>{0, 1, 2, -1}));
  // Normals were computed for the 3-D face: (0, 0, 1) at every vertex.
  EXPECT_EQ(count_of(s, "\t\t\t0.000000 0.000000 1.000000,\n"), 3);

  // Class 0x10 draws the same polygon as bare points, again without the two unused vertices.
  table->SetPrimitiveClass(ctx, 0x10);
  draw_polygons(d);
  s = take();
  EXPECT_NE(s.find("\tgeometry PointSet {\n"), std::string::npos);
  EXPECT_EQ(points_of(s), 3);
}

TEST_F(DsVrml, TextureAlphaFollowsTheContextAlpha) {
  UCHAR px[4] = {255, 255, 255, 255};
  KWO_DS_TEXTURE t{};
  t.data = px;
  t.width = t.height = 1;
  t.channels = 4;
  t.rowStride = 4;
  t.type = TYP_BYTE;
  int32_t done = 0;
  KWO_DS_TEXTURE *tex = table->CreateTexture(ctx, &t, &done, nullptr, MSG_LONGJMP, nullptr);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(done, 1);
  // Because of this copy, px need not outlive the CreateTexture call.
  EXPECT_NE(tex->data, px) << "the device keeps its own copy";
  table->SetTexture(ctx, tex, nullptr);
  // Set after the texture was created, so the expected pixel shows that alpha is applied when the
  // node is written. Opaque 255 * 0.5 = 127.5 is written as 0x80, while the colour bytes stay FF.
  table->SetAlpha(ctx, 0.5f);
  const float v[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  const float tc[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  KWO_DS_POLYGON d{};
  d.vertices = v;
  d.values_per_vertex = 2;
  d.vertex_count = 3;
  d.texture_coords = &tc[0][0];
  table->SetPrimitiveClass(ctx, 2);
  draw_polygons(d);
  const std::string s = take();
  EXPECT_NE(s.find("\t\ttexture PixelTexture {\n\t\t\timage 1 1 4\n 0xFFFFFF80\n\t\t}\n"), std::string::npos) << s;
  EXPECT_NE(s.find("\t\ttexCoord TextureCoordinate {\n"), std::string::npos);
  // The texture is taken off the context before it is destroyed, so that no later draw can reach
  // it.
  table->SetTexture(ctx, nullptr, nullptr);
  table->DestroyTexture(ctx, tex, MSG_LONGJMP, nullptr);
}

TEST_F(DsVrml, MatricesBecomeNestedTransforms) {
  // An identity matrix opens no Transform, hence the empty text; PopMatrix below accordingly
  // closes one node, not two.
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  table->PushMatrix(ctx, MSG_LONGJMP, nullptr);
  table->MultMatrix(ctx, m);
  EXPECT_EQ(take(), "");
  // Elements 12 to 14 hold the translation, so this moves by 2 along x.
  m[12] = 2;
  table->MultMatrix(ctx, m);
  EXPECT_EQ(take(), "Transform {\n\ttranslation 2.000000 0.000000 0.000000\n\tchildren [ \n");
  table->PopMatrix(ctx, MSG_LONGJMP, nullptr);
  EXPECT_EQ(take(), "] }\n");
  // m[15] = 2 divides the whole matrix: a translation of 1 and scale 1.
  double h[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2};
  table->PushMatrix(ctx, MSG_LONGJMP, nullptr);
  table->MultMatrix(ctx, h);
  EXPECT_EQ(take(), "Transform {\n\ttranslation 1.000000 0.000000 0.000000\n\tchildren [ \n");
  // A rotation of 90 degrees about z, scaled by 3, moved: three nodes.
  double r[16] = {0, 3, 0, 0, -3, 0, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1};
  // The rows have length 3, which gives the scale. The first row sends x to +y, a positive quarter
  // turn, written as 1.570796 radians.
  table->MultMatrix(ctx, r);
  const std::string s = take();
  EXPECT_NE(s.find("\ttranslation 1.000000 2.000000 3.000000\n"), std::string::npos);
  EXPECT_NE(s.find("\tscale 3.000000 3.000000 3.000000\n"), std::string::npos);
  EXPECT_NE(s.find("\trotation 0.000000 0.000000 1.000000 1.570796\n"), std::string::npos);
  // EndUse closes every Transform still open.
  table->EndUse(ctx, MSG_LONGJMP, nullptr);
  // Four nodes are open: one from h and three from r. Their PushMatrix was never popped, so EndUse
  // has to close them.
  EXPECT_EQ(take(), "] }\n] }\n] }\n] }\n");
  // Begins a new use so that the EndUse in TearDown has its partner.
  table->BeginUse(ctx, MSG_LONGJMP, nullptr);
}

TEST_F(DsVrml, LightsSceneNodesAndDeviceInfo) {
  const float att[3] = {1, 0, 0};
  const double loc[3] = {0, 0, 5};
  std::vector<void *> lights;
  // Eight lights numbered 0 to 7, one more than a pass writes. The count below proves that one is
  // dropped but not which one.
  for (int i = 0; i < 8; ++i) lights.push_back(table->CreatePointLight(ctx, 1.0f, att, 0xFFFFFF, loc, i, 0, nullptr));
  table->BeginProjection(ctx);
  for (void *l : lights) table->DrawLight(ctx, l, 0, nullptr);
  std::string s = take();
  EXPECT_EQ(count_of(s, "PointLight {\n"), 7) << "only lights 1 to 7 of a pass are written";
  for (void *l : lights) table->DestroyLight(ctx, l, 0, nullptr);

  // Present writes the scene nodes. No depth cue has been set yet, so there is no Fog and the
  // background has its default white.
  table->Present(ctx);
  s = take();
  EXPECT_EQ(s.find("Fog"), std::string::npos);
  EXPECT_NE(s.find("DEF KWO_BACKGROUND Background {\n\tgroundColor [ 1.0000 1.0000 1.0000 ] \n"), std::string::npos);
  // Colours are packed with red in the low byte: 0x0000FF comes out as 1 0 0 in the fog.
  table->SetDepthCue(ctx, 1.0f, 9.0f, 0x0000FF);
  table->SetColor(ctx, 0x00FF00, 0);
  // Clear takes the current colour for the background, so SetColor must come before it; the sky
  // then turns green at the next Present.
  table->Clear(ctx, nullptr, 0);
  table->Present(ctx);
  s = take();
  EXPECT_NE(s.find("\tskyColor [ 0.0000 1.0000 0.0000 ] \n"), std::string::npos);
  EXPECT_NE(s.find("DEF KWO_FOG Fog {\n\tfogType \"LINEAR\"\n\tvisibilityRange 1e+37\n\tcolor [ 1.0000 0.0000 0.0000 ] \n"),
            std::string::npos);
  EXPECT_NE(s.find("ROUTE KWO_VIEW.isBound TO KWO_FOG.set_bind\n"), std::string::npos);

  char text[64];
  EXPECT_EQ(table->GetDeviceInfo(ctx, 2, text, sizeof text), 1);
  EXPECT_STREQ(text, "Orvane, Inc.");
  // The string has 12 characters and needs 13 bytes. The call fails when the terminator does not
  // fit.
  EXPECT_EQ(table->GetDeviceInfo(ctx, 2, text, 12), 0) << "no room for the NUL";
  EXPECT_EQ(table->GetDeviceInfo(ctx, 16, text, sizeof text), 0);
  int32_t vp[2];
  EXPECT_EQ(table->GetDeviceInfo(ctx, 4, vp, sizeof vp), 1);
  EXPECT_EQ(vp[0], 1600);
  EXPECT_EQ(vp[1], 1200);
  EXPECT_STREQ(table->GetIdentification(), "[VRML 2.0 Device][1.0][Orvane, Inc.][]");
}

TEST_F(DsVrml, IndexedContextWithoutLightsStaysUnlit) {
  // The first argument is 1 here and 0 for the fixture's context. Neither context has a light, yet
  // SetLighting takes effect on the fixture's alone.
  KWO_DS_CONTEXT *ictx = table->CreateContext(1, MSG_LONGJMP, nullptr);
  ASSERT_NE(ictx, nullptr);
  ictx->dist = table;
  table->BeginProjection(ictx);
  table->SetLighting(ictx, 1, 0);
  EXPECT_EQ(ictx->flags & KWO_DS_LIGHTING, 0u);
  table->SetLighting(ctx, 1, 0);
  EXPECT_NE(ctx->flags & KWO_DS_LIGHTING, 0u);
  table->DestroyContext(ictx, MSG_LONGJMP, nullptr);
}

TEST_F(DsVrml, TextGlyphs) {
  const float align[2] = {0, 0};
  ASSERT_EQ(table->SetFont(ctx, "Hershey", 3, 0), 1);
  KWO_DS_TEXT_CACHE *t = KWO_DSCreateText(ctx, "AB", 0, 0, align, MSG_LONGJMP, nullptr);
  ASSERT_NE(t, nullptr);
  table->DrawText(ctx, t, 0, nullptr);
  std::string s = take();
  // Hershey glyphs are strokes, one line set for each of the two letters.
  EXPECT_EQ(count_of(s, "\tgeometry IndexedLineSet {\n"), 2);
  EXPECT_EQ(count_of(s, "Transform {\n"), 4) << "a translation and a scale around each glyph";
  table->DestroyText(ctx, t, MSG_LONGJMP, nullptr);

  // The stroke font checks have already run by now, so a skip leaves out just the outline font
  // part.
  if (table->SetFont(ctx, "Helvetica", 0, 0) != 1) GTEST_SKIP() << "no TrueType font";
  table->SetFontSize(ctx, 12.0f);
  // The same letter twice: its first use defines the face set under a name, and the second refers
  // to it with USE instead of writing the outline again.
  t = KWO_DSCreateText(ctx, "oo", 0, 0, align, MSG_LONGJMP, nullptr);
  ASSERT_NE(t, nullptr);
  table->DrawText(ctx, t, 0, nullptr);
  s = take();
  EXPECT_EQ(count_of(s, "\tgeometry  DEF KWOdef_000000 IndexedFaceSet {\n"), 1) << s.substr(0, 400);
  EXPECT_EQ(count_of(s, "\tgeometry  USE KWOdef_000000\n"), 1);
  table->DestroyText(ctx, t, MSG_LONGJMP, nullptr);
}

TEST(DsVrmlMatrix, DecompositionOfRotations) {
  // 60 degrees about x: rows of the upper part are unit length.
  const double a = M_PI / 3;
  // Rows are the images of the axes: y goes to (0, 0.5, 0.866), towards +z, so the angle is
  // positive about +x.
  const float m[16] = {1, 0, 0, 0, 0, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0,
                       0, static_cast<float>(-std::sin(a)), static_cast<float>(std::cos(a)), 0,
                       0, 0, 0, 1};
  float t[3], s[3], axis[3], angle;
  EXPECT_EQ(VRMLD_DecomposeMatrix(m, t, s, axis, &angle), 0);
  EXPECT_NEAR(angle, a, 1e-6);
  EXPECT_NEAR(axis[0], 1, 1e-6);
  EXPECT_NEAR(axis[1], 0, 1e-6);
  EXPECT_NEAR(axis[2], 0, 1e-6);
  // The 1 in element 3 makes w depend on x. No translation, scale and rotation can express that,
  // so a nonzero result is expected.
  const float projective[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_NE(VRMLD_DecomposeMatrix(projective, t, s, axis, &angle), 0);
}

}  // namespace
