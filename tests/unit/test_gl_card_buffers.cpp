// Buffer-object drawing against the renderer's immediate mode on the same
// context: the same caches give the same pixels for filled groups, colour
// and mode groups, large fans, outlines and points, polylines with hidden
// parts; the groups a cache builds; shared position buffers; and a polyline
// that shrinks and is updated draws no stale index.
#include <cmath>

#include "kwo/ds_services.h"
#include "test_gl_card.h"

namespace {

using gl_card_test::Card;

// Pixels drawn in immediate mode (want) against the buffered ones: every
// pixel within tolerance, and something drawn at all. GL_CARD_DUMP=1 prints
// a map of the frame when they differ.
void expect_same(const std::vector<unsigned char> &want, const std::vector<unsigned char> &got, const char *what,
                 int tolerance = 0) {
  // The counts are in pixels, not channels: lit is taken from the wanted frame only, and diff
  // rises at most once per pixel.
  int lit = 0, diff = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    // A frame left black by both paths would compare equal, so lit pixels are counted to let the
    // check below fail in that case.
    lit += (want[i] || want[i + 1] || want[i + 2]) ? 1 : 0;
    // Only red, green and blue are compared. The fourth byte of each pixel is skipped, so a
    // difference in framebuffer alpha alone does not fail a test.
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(got[i + k]) - int(want[i + k])) > tolerance) {
        // One failure is reported for the first bad pixel. The rest are only counted, which keeps
        // a wholly wrong frame from flooding the log.
        if (!diff)
          ADD_FAILURE() << what << ": first differing pixel " << i / 4 << " want " << int(want[i]) << ","
                        << int(want[i + 1]) << "," << int(want[i + 2]) << " got " << int(got[i]) << ","
                        << int(got[i + 1]) << "," << int(got[i + 2]);
        ++diff;
        break;
      }
  }
  EXPECT_GT(lit, 0) << what;
  EXPECT_EQ(diff, 0) << what;
  if (diff && getenv("GL_CARD_DUMP")) {
    // The highest y is printed first so that the map stands upright, as in GL window coordinates
    // where y grows upwards.
    for (int y = Card::H - 1; y >= 0; --y) {
      std::string row;
      for (int x = 0; x < Card::W; ++x) {
        const size_t i = (size_t(y) * Card::W + x) * 4;
        const bool a = want[i] || want[i + 1] || want[i + 2], g = got[i] || got[i + 1] || got[i + 2];
        // '#' is lit in both with equal colours, 'x' lit in both but not equal, 'W' lit only in
        // the wanted frame, 'G' only in the buffered one. The comparison here is exact, so with a
        // tolerance above 0 an 'x' can also mark a pixel that passed.
        row += a && g ? (std::memcmp(&got[i], &want[i], 3) ? 'x' : '#') : a ? 'W' : g ? 'G' : '.';
      }
      fprintf(stderr, "%s\n", row.c_str());
    }
  }
}

// Fixture for the polygon tests. A test makes a cache, zeroes its own buffer record, calls
// compare() once or more with the same pair, then releases the buffers and destroys the cache.
// Reusing the record between calls is what exercises the rebuilding of stale groups.
class Buffers : public Card {
 protected:
  void SetUp() override {
    Card::SetUp();
    // In these tests class 2 fills polygons, 1 draws outlines and 0 draws points. SetUp runs
    // before each test, so every test starts from filled drawing whatever the one before it left.
    ctx->primitiveClass = 2;
    ctx->quality = 2;
    ctx->lineWidth = 1;
    t->SetShading(ctx, 0);
    t->SetColor(ctx, 0x20C0FF, 0);
  }
  // The caller owns the result and hands it to DestroyPolygonCache. It can be null, which the
  // tests that go on to read it check first.
  KWO_DS_POLYGON_CACHE *make(const KWO_DS_POLYGON &d) {
    return static_cast<KWO_DS_POLYGON_CACHE *>(t->CreatePolygonCache(ctx, &d, 0, MSG_RET, nullptr));
  }
  // Immediate mode through the renderer, then buffered, from clean frames.
  void compare(KWO_DS_POLYGON_CACHE *c, KwoGLPolygonBuffers *b, const char *what, int tolerance = 0) {
    // The ASSERT lines in this helper return from the helper only, so the calling test goes on
    // after one fails and its later expectations may fail as a consequence.
    clear();
    // the current colour as SetColor leaves it (the slot skips a repeated value)
    gl->Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], 255);
    t->DrawPolygon(ctx, c, 0, nullptr);
    const std::vector<unsigned char> want = snapshot();
    clear();
    // The colour bytes are packed with red lowest: 255, 192, 32 gives 0x20C0FF, the value SetUp
    // passes.
    t->SetColor(ctx, ctx->color[0] | (ctx->color[1] << 8) | (ctx->color[2] << 16), 0);
    // The draw description only points at these crayons, so they are declared in the same scope
    // and outlive the draw call.
    KWO_DS_CRAYON vc{}, pc{};
    KwoGLPolyDraw draw{};
    // Vertex colours take precedence: when a cache has both kinds only the vertex crayon is
    // prepared. With neither, both pointers stay null and the current colour is used.
    if (c->has_vertex_colors) {
      ASSERT_TRUE(KWO_DSPrepareCrayons(&vc, ctx, &c->vertex_colors, MSG_RET, nullptr));
      draw.vertexColours = &vc;
    } else if (c->has_part_colors) {
      ASSERT_TRUE(KWO_DSPrepareCrayons(&pc, ctx, &c->part_colors, MSG_RET, nullptr));
      draw.polygonColours = &pc;
    }
    // 1 means the buffered path did the drawing and 0 that it declined. Without this check a
    // declined draw would show up only as a blank frame.
    ASSERT_EQ(gl_card_draw_polygons_buffered(ctx, &card, c, b, &draw, MSG_RET, nullptr), 1) << what;
    // GL keeps an error until it is read, so this also catches one raised by the immediate-mode
    // half above.
    EXPECT_EQ(gl->GetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    expect_same(want, snapshot(), what, tolerance);
  }
};

int count_groups(const KwoGLPolygonGroup *g) {
  int n = 0;
  for (; g; g = g->next) ++n;
  return n;
}

// A triangle, a square and a pentagon side by side.
struct Shapes {
  // Three floats per vertex in v. In conn each polygon is a vertex count followed by that many
  // indices into v.
  std::vector<float> v;
  std::vector<int32_t> conn;
  Shapes() {
    auto add = [&](std::initializer_list<float> xy) {
      // Taken before the new vertices go in, so it is the index of the first of them. For the
      // square three vertices are already there, first is 3, and conn gains 4, 3, 4, 5, 6.
      const int32_t first = static_cast<int32_t>(v.size() / 3);
      conn.push_back(static_cast<int32_t>(xy.size() / 2));
      const float *p = xy.begin();
      for (size_t i = 0; i < xy.size() / 2; ++i) {
        v.insert(v.end(), {p[2 * i], p[2 * i + 1], 0.0f});
        conn.push_back(first + static_cast<int32_t>(i));
      }
    };
    // Together the shapes have 3 + 4 + 5 = 12 vertices, and conn has 15 entries, 12 references and
    // 3 counts. The capacities expected in the tests come from these numbers.
    add({3, 3, 14, 3, 8, 14});
    add({17, 3, 29, 3, 29, 15, 17, 15});
    add({33, 3, 44, 3, 46, 10, 38, 17, 32, 10});
  }
  // The description borrows the vectors' storage, so the Shapes object must stay alive and its
  // vectors must not grow while the description is in use.
  KWO_DS_POLYGON desc() const {
    KWO_DS_POLYGON d;
    // Zero stands for everything optional: no colours, hide flags, hints or texture coordinates,
    // and float rather than double vertices.
    std::memset(&d, 0, sizeof d);
    d.vertices = v.data();
    d.values_per_vertex = 3;
    d.vertex_count = static_cast<int32_t>(v.size() / 3);
    d.connectivity = conn.data();
    d.connectivity_length = static_cast<int32_t>(conn.size());
    return d;
  }
};

TEST_F(Buffers, FilledGroupsMatchImmediateMode) {
  Shapes s;
  KWO_DS_POLYGON d = s.desc();
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  // The record must start zeroed: no buffer names, no groups and no shared key. The first draw
  // fills it in.
  KwoGLPolygonBuffers b{};
  compare(c, &b, "one colour");
  // triangles, quads and polygons each get their own element buffer
  EXPECT_EQ(count_groups(b.fillGroups), 3);
  // drawn again from the same buffers
  compare(c, &b, "second draw");
  // Buffers are released while the context is still there and before the cache they were built
  // from is destroyed.
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Buffers, ColourAndModeGroups) {
  Shapes s;
  // two polygons red, one green: the triangle and the pentagon share a colour
  UCHAR colours[9] = {255, 0, 0, 0, 255, 0, 255, 0, 0};
  igColor pc{};
  pc.count = 3;
  pc.colors = colours;
  KWO_DS_POLYGON d = s.desc();
  // One colour per polygon, in connectivity order: triangle red, square green, pentagon red.
  d.part_colors = &pc;
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->has_part_colors);
  KwoGLPolygonBuffers b{};
  compare(c, &b, "part colours");
  // Sharing a colour is not enough to share a group. The triangle and pentagon are both red but
  // need different GL modes, so there are red triangles, green quads and a red polygon.
  EXPECT_EQ(count_groups(b.fillGroups), 3);
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
  // a triangle and a pentagon of one colour: two groups; one under stencil fill
  std::vector<int32_t> conn = {3, 0, 1, 2, 5, 7, 8, 9, 10, 11};
  // Starting again from desc() also drops the part colours, so the mode is the only thing left to
  // split the groups. The new list uses vertices 0 to 2 and 7 to 11 and leaves out the square's 3
  // to 6.
  d = s.desc();
  d.connectivity = conn.data();
  d.connectivity_length = static_cast<int32_t>(conn.size());
  c = make(d);
  KwoGLPolygonBuffers b2{};
  compare(c, &b2, "two modes");
  EXPECT_EQ(count_groups(b2.fillGroups), 2);
  gl_card_release_polygon_buffers(&card, &b2, true);
  // With stencil filling polygons are no longer sorted by vertex count, so the same two shapes
  // fall into one group. A fresh record is used so that the count comes from a build under this
  // setting.
  ctx->stencilFill = 1;
  KwoGLPolygonBuffers b3{};
  compare(c, &b3, "stencil fill");
  EXPECT_EQ(count_groups(b3.fillGroups), 1);
  ctx->stencilFill = 0;
  gl_card_release_polygon_buffers(&card, &b3, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Buffers, HiddenAndEmptyPolygonsAddNothing) {
  Shapes s;
  std::vector<int32_t> conn = s.conn;
  // Position 4 is just past 3, 0, 1, 2, so the list now begins 3, 0, 1, 2, 0, 4, 3, 4, 5, 6.
  conn.insert(conn.begin() + 4, 0);  // an empty entry after the triangle
  KWO_DS_POLYGON d = s.desc();
  d.connectivity = conn.data();
  d.connectivity_length = static_cast<int32_t>(conn.size());
  // Flags go by connectivity entry, and the empty entry takes one too: triangle 0, empty 1, square
  // 2, pentagon 3. If empty entries were not counted, the flag would hide the pentagon instead.
  UCHAR hide[4] = {0, 0, 1, 0};  // the square (entry 2) is hidden
  d.hide = hide;
  d.hide_count = 4;
  KWO_DS_POLYGON_CACHE *c = make(d);
  KwoGLPolygonBuffers b{};
  compare(c, &b, "hidden");
  // Triangles and the pentagon's polygon mode remain. Neither the hidden square nor the empty
  // entry may leave a group behind.
  EXPECT_EQ(count_groups(b.fillGroups), 2);
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Buffers, SmoothVertexColoursAndLargeFan) {
  // a 2000-sided disc with a colour per vertex
  const int n = 2000;
  std::vector<float> v;
  std::vector<UCHAR> col;
  for (int i = 0; i < n; ++i) {
    // The disc has radius 17 around (24, 20), so it spans x from 7 to 41 and y from 3 to 37.
    const double a = 2 * M_PI * i / n;
    v.insert(v.end(), {float(24 + 17 * std::cos(a)), float(20 + 17 * std::sin(a)), 0.0f});
    // Red rises as green falls, and their sum stays 255. Vertex 1000 gets 1000 * 255 / 2000 = 127
    // red and 128 green, so a colour attached to the wrong vertex shifts the gradient.
    col.insert(col.end(), {UCHAR(i * 255 / n), UCHAR(255 - i * 255 / n), 128});
  }
  igColor vc{};
  vc.count = n;
  vc.colors = col.data();
  KWO_DS_POLYGON d;
  std::memset(&d, 0, sizeof d);
  d.vertices = v.data();
  d.values_per_vertex = 3;
  d.vertex_count = n;
  // No connectivity is given, so the vertices in their order form one polygon.
  d.vertex_colors = &vc;
  // The fixture starts with shading 0. This test needs 1 for the colours to blend between
  // vertices.
  t->SetShading(ctx, 1);
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolygonBuffers b{};
  // colours interpolate through another vertex path: within one step
  compare(c, &b, "fan", 1);
  ASSERT_EQ(count_groups(b.fillGroups), 1);
  EXPECT_EQ(b.fillGroups->mode, static_cast<uint32_t>(GL_POLYGON));
  // One index per vertex: the disc is kept as a single polygon. Split into triangles it would need
  // 3 * 1998 = 5994 indices.
  EXPECT_EQ(b.fillGroups->capacity, n);
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Buffers, OutlinesAndPointsFollowTheClass) {
  Shapes s;
  KWO_DS_POLYGON d = s.desc();
  KWO_DS_POLYGON_CACHE *c = make(d);
  KwoGLPolygonBuffers b{};
  ctx->primitiveClass = 1;
  compare(c, &b, "outlines");
  // Separate line segments have the same mode whatever the polygon's size, so all three shapes
  // share one group.
  ASSERT_EQ(count_groups(b.pointLineGroups), 1);
  // closed outlines: a segment per edge
  EXPECT_EQ(b.pointLineGroups->capacity, 2 * 12);
  // The record still holds line groups here. The draw has to notice the changed class and rebuild
  // them, or it would draw outlines again.
  ctx->primitiveClass = 0;
  compare(c, &b, "points");
  // groupStyle remembers the class the groups were built for, which is how a later draw can tell
  // that they are out of date.
  EXPECT_EQ(b.groupStyle, 0u);
  EXPECT_EQ(b.pointLineGroups->mode, static_cast<uint32_t>(GL_POINTS));
  ctx->primitiveClass = 1;
  compare(c, &b, "outlines again");
  EXPECT_EQ(b.pointLineGroups->mode, static_cast<uint32_t>(GL_LINES));
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
  // open line connectivity: only the listed segments
  std::vector<int32_t> lines = {3, 0, 1, 2, 2, 3, 4};
  // The list holds a path over vertices 0, 1, 2 and a path over 3, 4. Paths are left open, so they
  // give 2 + 1 = 3 segments of two indices each, and the pentagon gets none.
  d.line_connectivity = lines.data();
  d.line_connectivity_length = static_cast<int32_t>(lines.size());
  c = make(d);
  KwoGLPolygonBuffers b2{};
  compare(c, &b2, "line connectivity");
  EXPECT_EQ(b2.pointLineGroups->capacity, 2 * 3);
  gl_card_release_polygon_buffers(&card, &b2, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
  ctx->primitiveClass = 2;
}

TEST_F(Buffers, SharedPositionBuffer) {
  Shapes s;
  KWO_DS_POLYGON d = s.desc();
  // Both caches come from one description and so from the same vertex array, which is the
  // condition for sharing under one key.
  KWO_DS_POLYGON_CACHE *c1 = make(d), *c2 = make(d);
  KwoGLPolygonBuffers b1{}, b2{};
  // A nonzero key asks for a shared position buffer. The number itself has no meaning beyond being
  // equal in both records.
  b1.sharedVertexKey = b2.sharedVertexKey = 77;
  compare(c1, &b1, "first");
  compare(c2, &b2, "second");
  ASSERT_NE(card.shared, nullptr);
  // One entry with two references shows that the second draw found the first one's buffer and did
  // not add another under the same key.
  EXPECT_EQ(card.shared->next, nullptr);
  EXPECT_EQ(card.shared->refCount, 2u);
  // The name is copied out because the shared entry is gone after the last release, when the name
  // is still needed for the final check.
  const GLuint name = card.shared->buffer;
  gl_card_release_polygon_buffers(&card, &b1, true);
  ASSERT_NE(card.shared, nullptr);
  EXPECT_TRUE(ext.IsBuffer(name));
  // Drawing again shows that the buffer still has its contents, which IsBuffer alone would not
  // tell.
  compare(c2, &b2, "after the first went");
  gl_card_release_polygon_buffers(&card, &b2, true);
  EXPECT_EQ(card.shared, nullptr);
  // The GL buffer goes with its last user. A missing decrement would leave it alive here, and one
  // too many would have deleted it before the draw above.
  EXPECT_FALSE(ext.IsBuffer(name));
  t->DestroyPolygonCache(ctx, c1, MSG_RET, nullptr);
  t->DestroyPolygonCache(ctx, c2, MSG_RET, nullptr);
}

// A key met with another vertex array (graphics of one data object that
// made different vertices) shares nothing: each cache draws its own.
TEST_F(Buffers, SharedKeyOverOtherVerticesKeepsItsOwn) {
  Shapes s, moved;
  // The step of 3 touches only x, so every vertex moves two units right. That is enough for the
  // pixel comparison to show whose positions were used.
  for (size_t i = 0; i < moved.v.size(); i += 3) moved.v[i] += 2;
  // The descriptions are temporaries that end with this line. The vectors they point to live on in
  // s and moved.
  KWO_DS_POLYGON_CACHE *c1 = make(s.desc()), *c2 = make(moved.desc());
  KwoGLPolygonBuffers b1{}, b2{};
  b1.sharedVertexKey = b2.sharedVertexKey = 78;
  compare(c1, &b1, "first");
  compare(c2, &b2, "other vertices");
  // The first cache is drawn once more to show that the second did not write its own vertices into
  // the shared buffer.
  compare(c1, &b1, "first again");
  EXPECT_EQ(b1.sharedVertexKey, 78u);
  // The record that could not share has its key cleared and holds a buffer of its own. It was
  // never counted in the shared entry, so releasing it must leave the count at 1.
  EXPECT_EQ(b2.sharedVertexKey, 0u);
  EXPECT_NE(b2.positionBuffer, 0u);
  ASSERT_NE(card.shared, nullptr);
  EXPECT_EQ(card.shared->refCount, 1u);
  gl_card_release_polygon_buffers(&card, &b2, true);
  EXPECT_EQ(card.shared->refCount, 1u);
  gl_card_release_polygon_buffers(&card, &b1, true);
  EXPECT_EQ(card.shared, nullptr);
  t->DestroyPolygonCache(ctx, c1, MSG_RET, nullptr);
  t->DestroyPolygonCache(ctx, c2, MSG_RET, nullptr);
}

TEST_F(Buffers, RefusedWithoutBufferObjects) {
  Shapes s;
  KWO_DS_POLYGON d = s.desc();
  KWO_DS_POLYGON_CACHE *c = make(d);
  KwoGLPolygonBuffers b{};
  KwoGLPolyDraw draw{};
  // Clearing the flag stands in for a context that has no buffer objects. The draw must answer 0
  // before it builds any group, so that a caller can fall back to immediate mode.
  card.buffers = false;
  EXPECT_EQ(gl_card_draw_polygons_buffered(ctx, &card, c, &b, &draw, MSG_RET, nullptr), 0);
  EXPECT_EQ(b.fillGroups, nullptr);
  card.buffers = true;
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

/* ---- polylines ---- */

class Lines : public Buffers {
 protected:
  // As with make(), the caller destroys the result through the renderer's table, and it may be
  // null.
  KWO_DS_POLYLINE_CACHE *make_lines(const igPolylineCacheDesc &d) {
    return static_cast<KWO_DS_POLYLINE_CACHE *>(t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr));
  }
  // Works as compare() does, except that no crayons are prepared, because the line call takes no
  // colour argument. An ASSERT that fails here also returns only from the helper.
  void compare_lines(KWO_DS_POLYLINE_CACHE *c, KwoGLPolylineBuffers *b, const char *what) {
    clear();
    gl->Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], 255);
    t->DrawPolyline(ctx, c, 0, nullptr);
    const std::vector<unsigned char> want = snapshot();
    clear();
    t->SetColor(ctx, ctx->color[0] | (ctx->color[1] << 8) | (ctx->color[2] << 16), 0);
    ASSERT_EQ(gl_card_draw_lines_buffered(ctx, &card, c, b, MSG_RET, nullptr), 1) << what;
    EXPECT_EQ(gl->GetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    expect_same(want, snapshot(), what);
  }
  // A polyline description of 2-D vertices and an optional list.
  igPolylineCacheDesc line_desc(const std::vector<float> &v, const std::vector<int32_t> &conn, int32_t strip = 1) {
    // With an empty list the connectivity pointer stays null and its length 0, which means one
    // line through all vertices in order.
    igPolylineCacheDesc d{};
    d.vertices = v.data();
    d.values_per_vertex = 2;
    d.vertex_count = static_cast<int32_t>(v.size() / 2);
    if (!conn.empty()) {
      d.connectivity = conn.data();
      d.connectivity_length = static_cast<int32_t>(conn.size());
    }
    d.strip = strip;
    return d;
  }
};

TEST_F(Lines, HiddenPolylinesAndColours) {
  ctx->primitiveClass = 1;
  std::vector<float> v = {2, 2, 20, 5, 40, 2, 4, 20, 24, 24, 44, 20, 6, 35, 40, 37};
  // Three lines: 0-1-2, 3-4-5 and 6-7. The hide flags and the colours below both have one entry
  // per line.
  std::vector<int32_t> conn = {3, 0, 1, 2, 3, 3, 4, 5, 2, 6, 7};
  UCHAR hide[3] = {0, 1, 0};
  UCHAR colours[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  igColor pc{};
  pc.count = 3;
  pc.colors = colours;
  igPolylineCacheDesc d = line_desc(v, conn);
  d.hide = hide;
  d.hide_count = 3;
  d.part_colors = &pc;
  KWO_DS_POLYLINE_CACHE *c = make_lines(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolylineBuffers b{};
  compare_lines(c, &b, "hidden middle line");
  // The red and the blue line differ in colour and cannot share a group. The hidden green one adds
  // none.
  EXPECT_EQ(count_groups(b.groups), 2);
  gl_card_release_polyline_buffers(&card, &b, true);
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Lines, ClosedStripDrawsTheFirstVertexAgain) {
  ctx->primitiveClass = 1;
  std::vector<float> v = {5, 5, 40, 6, 30, 33, 8, 30};
  igPolylineCacheDesc d = line_desc(v, {});
  // While the connectivity pointer is null, a length of 1 is a flag and not the size of a list.
  d.connectivity_length = 1;  // closed
  KWO_DS_POLYLINE_CACHE *c = make_lines(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolylineBuffers b{};
  compare_lines(c, &b, "closed strip");
  // The four vertices are followed by a copy of the first, so the closing segment has its own end
  // point in the buffer.
  EXPECT_EQ(b.bufferVertexCount, 5u);
  gl_card_release_polyline_buffers(&card, &b, true);
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Lines, ShrinkThenUpdateLeavesNoStaleIndex) {
  ctx->primitiveClass = 1;
  std::vector<float> v;
  // A zigzag with x from 2 to 38 and y switching between 6 and 30. Any segment left over from it
  // would stand out in the frame drawn after the shrink.
  for (int i = 0; i < 10; ++i) v.insert(v.end(), {float(2 + 4 * i), float(i % 2 ? 30 : 6)});
  std::vector<int32_t> conn = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  igPolylineCacheDesc d = line_desc(v, conn);
  KWO_DS_POLYLINE_CACHE *c = make_lines(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolylineBuffers b{};
  compare_lines(c, &b, "ten vertices");
  // the data shrinks to four vertices in one line
  std::vector<float> v2 = {4, 4, 40, 8, 10, 34, 44, 36};
  std::vector<int32_t> conn2 = {4, 0, 1, 2, 3};
  // Copied from d so that the strip flag and the two values per vertex carry over. Only the arrays
  // and their lengths change.
  igPolylineCacheDesc d2 = d;
  d2.vertices = v2.data();
  d2.vertex_count = 4;
  d2.connectivity = conn2.data();
  d2.connectivity_length = static_cast<int32_t>(conn2.size());
  t->UpdatePolylineCache(ctx, c, &d2);
  ASSERT_EQ(c->vertex_count, 4);
  // This has to come after the cache is updated and before the next draw, because b still
  // describes ten vertices.
  gl_card_polyline_updated(&card, &b, true, true);
  compare_lines(c, &b, "after shrinking");
  ASSERT_NE(b.groups, nullptr);
  // Four vertices in one line give three segments, so 6 indices. Ten vertices take 18, and any
  // kept from then could name vertices 4 to 9, which no longer exist.
  EXPECT_EQ(b.groups->capacity, 2 * 3);
  EXPECT_EQ(b.bufferVertexCount, 4u);
  gl_card_release_polyline_buffers(&card, &b, true);
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Lines, ShrinkSeenFromTheVertexCountAlone) {
  ctx->primitiveClass = 1;
  std::vector<float> v;
  std::vector<UCHAR> col;
  for (int i = 0; i < 10; ++i) {
    v.insert(v.end(), {float(2 + 4 * i), float(i % 2 ? 30 : 6)});
    // i stops at 9, so 25 * i reaches 225 at most and the bytes do not wrap.
    col.insert(col.end(), {UCHAR(25 * i), 200, UCHAR(255 - 25 * i)});
  }
  igColor vc{};
  vc.count = 10;
  vc.colors = col.data();
  igPolylineCacheDesc d = line_desc(v, {});
  d.vertex_colors = &vc;
  t->SetShading(ctx, 1);
  KWO_DS_POLYLINE_CACHE *c = make_lines(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolylineBuffers b{};
  compare_lines(c, &b, "ten coloured vertices");
  std::vector<float> v2 = {4, 4, 40, 8, 10, 34};
  // Pure red shares no colour with the old gradient, whose green is 200 throughout, so colours
  // left from the first upload cannot pass unnoticed.
  UCHAR reds[9] = {255, 0, 0, 255, 0, 0, 255, 0, 0};
  igColor vc2{};
  vc2.count = 3;
  vc2.colors = reds;
  igPolylineCacheDesc d2 = d;
  d2.vertices = v2.data();
  d2.vertex_count = 3;
  d2.vertex_colors = &vc2;
  t->UpdatePolylineCache(ctx, c, &d2);
  ASSERT_EQ(c->vertex_count, 3);
  // the caller only says the positions changed
  gl_card_polyline_updated(&card, &b, true, false);
  // The colours changed as well, though the call above did not say so. The fall from 10 vertices
  // to 3 has to be enough to make the draw refill them.
  compare_lines(c, &b, "three after the update");
  EXPECT_EQ(b.bufferVertexCount, 3u);
  gl_card_release_polyline_buffers(&card, &b, true);
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Lines, ReferencesPastTheVerticesAreRefused) {
  ctx->primitiveClass = 1;
  std::vector<float> v = {2, 2, 20, 5, 40, 2};
  std::vector<int32_t> conn = {3, 0, 1, 7};
  igPolylineCacheDesc d = line_desc(v, conn);
  KWO_DS_POLYLINE_CACHE *c = make_lines(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolylineBuffers b{};
  // the cache checked its list; whatever it kept, nothing reads past the vertices
  const int r = gl_card_draw_lines_buffered(ctx, &card, c, &b, MSG_RET, nullptr);
  // Either answer is accepted. If the draw is declined no group may remain, and in both cases GL
  // must have raised no error. Pixels are not compared.
  if (r == 0) {
    EXPECT_EQ(b.groups, nullptr);
  }
  EXPECT_EQ(gl->GetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl_card_release_polyline_buffers(&card, &b, true);
  t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
}

}  // namespace

namespace {

TEST_F(Buffers, BadReferenceDrawsNothingFromClientMemory) {
  // a cache made by hand, past the renderer's own checks: index 9 of 4 vertices
  std::vector<float> v = {2, 2, 0, 30, 2, 0, 30, 30, 0, 2, 30, 0};
  std::vector<int32_t> conn = {4, 0, 1, 2, 9};
  // This cache lives on the stack and borrows the vectors, so it must not be passed to
  // DestroyPolygonCache. Only the buffer record is released.
  KWO_DS_POLYGON_CACHE c{};
  c.vertex_count = 4;
  c.values_per_vertex = 3;
  c.vertices = v.data();
  c.connectivity = conn.data();
  c.connectivity_length = static_cast<int32_t>(conn.size());
  KwoGLPolygonBuffers b{};
  KwoGLPolyDraw draw{};
  EXPECT_EQ(gl_card_draw_polygons_buffered(ctx, &card, &c, &b, &draw, MSG_RET, nullptr), 0);
  EXPECT_EQ(b.fillGroups, nullptr);  // nothing half-built is kept to be drawn later
  EXPECT_EQ(gl->GetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl_card_release_polygon_buffers(&card, &b, true);
}

TEST_F(Buffers, AttributeBufferFollowsTheTextureFlag) {
  Shapes s;
  // Two coordinates for each of the 12 vertices, 24 floats in all.
  std::vector<float> tc(s.v.size() / 3 * 2, 0.5f);
  KWO_DS_POLYGON d = s.desc();
  d.texture_coords = tc.data();
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolygonBuffers b{};
  KwoGLPolyDraw draw{};
  ASSERT_EQ(gl_card_draw_polygons_buffered(ctx, &card, c, &b, &draw, MSG_RET, nullptr), 1);
  EXPECT_EQ(b.attribTextured, 0u);
  // The cache is unchanged and only the draw flag turns. The attribute buffer must still be
  // rebuilt, since its layout depends on whether texture coordinates are in it.
  draw.textured = true;
  ASSERT_EQ(gl_card_draw_polygons_buffered(ctx, &card, c, &b, &draw, MSG_RET, nullptr), 1);
  EXPECT_EQ(b.attribTextured, 1u);
  EXPECT_NE(b.attribBuffer, 0u);
  // Switching back is tested too, as a rebuild that only ever added coordinates would pass the
  // first half.
  draw.textured = false;
  ASSERT_EQ(gl_card_draw_polygons_buffered(ctx, &card, c, &b, &draw, MSG_RET, nullptr), 1);
  EXPECT_EQ(b.attribTextured, 0u);
  EXPECT_EQ(gl->GetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

TEST_F(Buffers, WhoTakesTheBufferedPath) {
  Shapes s;
  KWO_DS_POLYGON d = s.desc();
  KWO_DS_POLYGON_CACHE *c = make(d);
  ctx->lineStyle = 0x1FFFF;
  // Each row changes one or more settings from the first, which is accepted. Rows with class 1 and
  // 0 show that the shading and quality conditions hold for filled polygons only: outlines are
  // taken at quality 0 and shading 0.
  struct Case {
    int32_t cls, quality, shading;
    uint32_t flags, style;
    int32_t extra;
    bool take;
  } cases[] = {
      // flat shading of 3-D data with facet normals stays immediate
      {2, 2, 1, 0, 0x1FFFF, 0, true},   {2, 2, 0, 0, 0x1FFFF, 0, false}, {2, 1, 1, 0, 0x1FFFF, 0, false},
      {2, 2, 1, 0x4000, 0x1FFFF, 0, false}, {2, 2, 1, 0x80, 0x1FFFF, 0, false}, {2, 2, 1, 0, 0x1FFFF, 1, false}, {1, 0, 0, 0, 0x1FFFF, 0, true},
      {1, 0, 0, 0, 0x100FF, 0, false},  {16, 2, 0, 0, 0x1FFFF, 0, false}, {0, 2, 0, 0, 0x1FFFF, 0, true},
  };
  // The fields are written straight into the context, so a row tests the decision alone and
  // nothing is drawn.
  for (const Case &k : cases) {
    ctx->primitiveClass = k.cls;
    ctx->quality = k.quality;
    ctx->shading = k.shading;
    ctx->flags = k.flags;
    ctx->lineStyle = k.style;
    EXPECT_EQ(gl_card_polygons_take_buffers(ctx, &card, c, k.extra), k.take)
        << "class " << k.cls << " quality " << k.quality << " flags " << k.flags << " style " << k.style;
  }
  // These are the first row's settings again, so the switch of card.buffers below is the only
  // thing that can turn the answer to false.
  ctx->flags = 0;
  ctx->primitiveClass = 2;
  ctx->quality = 2;
  ctx->shading = 1;
  EXPECT_TRUE(gl_card_polygons_take_buffers(ctx, &card, c, 0));
  card.buffers = false;
  EXPECT_FALSE(gl_card_polygons_take_buffers(ctx, &card, c, 0));
  card.buffers = true;
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
  // polylines: solid styles only, no extra vertices
  KWO_DS_POLYLINE_CACHE pl{};
  // Made by hand with a count and no arrays, which is enough for a question that draws nothing.
  pl.vertex_count = 2;
  ctx->lineStyle = 0;
  EXPECT_TRUE(gl_card_lines_take_buffers(ctx, &card, &pl));
  // The low bits 0x00F0 leave gaps in the pattern, whereas a style of 0 counts as solid.
  ctx->lineStyle = 0x100F0;
  EXPECT_FALSE(gl_card_lines_take_buffers(ctx, &card, &pl));
  ctx->lineStyle = 0xFFFF;
  float extra[3] = {0, 0, 0};
  pl.extra_vertices = extra;
  EXPECT_FALSE(gl_card_lines_take_buffers(ctx, &card, &pl));
}

}  // namespace

namespace {

TEST_F(Buffers, PointsSkipHintedReferences) {
  Shapes s;
  KWO_DS_POLYGON d = s.desc();
  // Hints run parallel to the connectivity array, including its count entries, so there are 15 of
  // them and not 12.
  std::vector<UCHAR> hints(s.conn.size(), 0);
  // Slot 0 is the triangle's count and slot 4 the square's. Slot 2 therefore refers to vertex 1,
  // and slots 6 and 7 to vertices 4 and 5.
  hints[2] = hints[6] = hints[7] = 1;  // one point of the triangle, two of the square
  d.hints = hints.data();
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  ctx->primitiveClass = 0;
  KwoGLPolygonBuffers b{};
  compare(c, &b, "hinted points");
  ASSERT_NE(b.pointLineGroups, nullptr);
  // Of the 12 references three are hinted away, which leaves 9 points with one index each.
  EXPECT_EQ(b.pointLineGroups->capacity, 12 - 3);
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
  ctx->primitiveClass = 2;
}

TEST_F(Buffers, GroupAlphaFromTheColoursOrTheGraphic) {
  Shapes s;
  t->SetShading(ctx, 1);
  // three-component colours at opacity 0.5: every group gets alpha 128
  UCHAR rgb[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  igColor pc{};
  pc.count = 3;
  pc.colors = rgb;
  KWO_DS_POLYGON d = s.desc();
  d.part_colors = &pc;
  ctx->alpha = 0.5f;
  KWO_DS_POLYGON_CACHE *c = make(d);
  KwoGLPolygonBuffers b{};
  compare(c, &b, "half opacity", 1);
  // This point lies inside the red triangle. At alpha 128 over black, 255 red becomes about 128,
  // and the bounds leave room for rounding. Ignored opacity would give 255.
  EXPECT_GT(at(8, 6)[0], 100);
  EXPECT_LT(at(8, 6)[0], 160);
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
  // four-component colours: each its own alpha
  ctx->alpha = 1.0f;
  UCHAR rgba[12] = {255, 0, 0, 64, 0, 255, 0, 255, 0, 0, 255, 192};
  igColor pa{};
  // The flag says that each colour has four bytes. Without it the array would be read in steps of
  // three and the colours would slide out of place.
  pa.flags = IG_COLOR_ALPHA;
  pa.count = 3;
  pa.colors = rgba;
  d.part_colors = &pa;
  c = make(d);
  KwoGLPolygonBuffers b2{};
  compare(c, &b2, "own alphas", 1);
  // The triangle's alpha of 64 brings its red down to about 64. The square's alpha is 255, so its
  // green stays at full strength.
  EXPECT_LT(at(8, 6)[0], 80);
  EXPECT_EQ(at(22, 8)[1], 255);
  gl_card_release_polygon_buffers(&card, &b2, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

}  // namespace

namespace {

TEST_F(Buffers, DoubleVerticesGoInAsFloats) {
  Shapes s;
  std::vector<double> dv(s.v.begin(), s.v.end());
  KWO_DS_POLYGON d = s.desc();
  d.vertices = dv.data();
  // Marks the array as doubles. The coordinates are small whole numbers that a float holds
  // exactly, so narrowing them loses nothing and the frames can be compared with no tolerance.
  d.value_type = 1;
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  KwoGLPolygonBuffers b{};
  compare(c, &b, "double vertices");
  gl_card_release_polygon_buffers(&card, &b, true);
  t->DestroyPolygonCache(ctx, c, MSG_RET, nullptr);
}

}  // namespace
