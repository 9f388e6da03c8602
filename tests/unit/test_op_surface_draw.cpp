// KWOgrSurface drawing through a recording device table: the caches (mesh
// and skirt) are built once and rebuilt only when the geometry changed or
// the palette changed under vertex colours; the skirt is drawn first, before
// the surface's own material state; the description handed over holds the
// node array itself, read by its own type.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/oprimitives.h"
#include "oprimitives/op_surface.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// What one create call received. Texture coordinates are copied because the source buffer may be
// freed before the test looks. vertices keeps the address alone and must not be followed, as an
// owned array is already released.
struct Desc {
  int32_t vertex_count = 0, value_type = 0, conn_len = 0, line_len = 0, owns = 0;
  std::vector<float> texcoords;
  bool conn_in_range = true;
  const void *vertices = nullptr;
};

std::vector<std::string> g_log;
std::vector<Desc> g_made;
int g_destroyed = 0;
DIST g_table;

void log(const std::string &s) { g_log.push_back(s); }

struct Cache {
  int tag;
};
// Each ownership bit covers one array of the description, and a set bit makes the receiver
// responsible for freeing it. Arrays without their bit still belong to the surface or its data
// object, and freeing them here would break later draws.
void free_owned(const KWO_DS_POLYGON *p, int32_t owns) {
  if (owns & KWO_DS_POLY_OWNS_VERTS) KWO_MemFree(const_cast<void *>(p->vertices));
  if (owns & KWO_DS_POLY_OWNS_CONN) KWO_MemFree(const_cast<int32_t *>(p->connectivity));
  if (owns & KWO_DS_POLY_OWNS_HINTS) KWO_MemFree(p->hints);
  if (owns & KWO_DS_POLY_OWNS_LINECONN) KWO_MemFree(const_cast<int32_t *>(p->line_connectivity));
  if (owns & KWO_DS_POLY_OWNS_TEXCOORDS) KWO_MemFree(const_cast<float *>(p->texture_coords));
}
void *rec_create(KWO_DS_CONTEXT *, const void *d, int32_t owns, int, KWO_MSG_ERRSTATE *) {
  const auto *p = static_cast<const KWO_DS_POLYGON *>(d);
  Desc r;
  r.vertex_count = p->vertex_count;
  r.value_type = p->value_type;
  r.conn_len = p->connectivity_length;
  r.line_len = p->line_connectivity_length;
  r.owns = owns;
  r.vertices = p->vertices;
  // Two floats, s and t, for each vertex. The copy has to come before free_owned.
  if (p->texture_coords) r.texcoords.assign(p->texture_coords, p->texture_coords + 2 * p->vertex_count);
  // Walks [n, i1..in] groups until the end of the list or a negative count. The length is tested
  // first, so a group that overruns the list is never read past the end, and it clears
  // conn_in_range as well.
  for (int32_t i = 0; p->connectivity && i < p->connectivity_length;) {
    const int32_t n = p->connectivity[i];
    if (n < 0) break;
    for (int32_t j = 1; j <= n; ++j)
      if (i + j >= p->connectivity_length || p->connectivity[i + j] < 0 || p->connectivity[i + j] >= p->vertex_count)
        r.conn_in_range = false;
    i += n + 1;
  }
  g_made.push_back(r);
  // Must stay after every read of p, because the arrays may be gone once it returns.
  free_owned(p, owns);  // this stand-in keeps nothing
  // Caches are numbered from 1 in build order. rec_draw logs that number, which is how a test
  // tells the mesh from the skirt.
  return new Cache{static_cast<int>(g_made.size())};
}
void rec_destroy(KWO_DS_CONTEXT *, void *c, int, KWO_MSG_ERRSTATE *) {
  ++g_destroyed;
  delete static_cast<Cache *>(c);
}
void rec_draw(KWO_DS_CONTEXT *, void *c, int32_t, KWO_MSG_ERRSTATE *) {
  log("DrawPolygon " + std::to_string(static_cast<Cache *>(c)->tag));
}
void rec_lighting(KWO_DS_CONTEXT *, int32_t a, int32_t b) {
  log("SetLighting " + std::to_string(a) + " " + std::to_string(b));
}
void rec_shading(KWO_DS_CONTEXT *, int32_t s) { log("SetShading " + std::to_string(s)); }
void rec_class(KWO_DS_CONTEXT *, int32_t s) { log("SetPrimitiveClass " + std::to_string(s)); }
// The cast drops any fraction, so values that differ only after the point look alike in the log.
void rec_shininess(KWO_DS_CONTEXT *, float s) { log("SetShininess " + std::to_string(static_cast<int>(s))); }
void rec_bottom(KWO_DS_CONTEXT *, uint32_t, int32_t on) { log("SetBottomColor " + std::to_string(on)); }
void rec_alpha(KWO_DS_CONTEXT *, float) { log("SetAlpha"); }

DIST *lookup(const char *name) { return std::strcmp(name, "SURFTEST") == 0 ? &g_table : nullptr; }

class OpSurfaceDraw : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    // Defaults first, then the recorders, which the copy would otherwise overwrite. Few slots are
    // recorded here, so the tests look for single entries and their relative order, not for a
    // complete log.
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "SURFTEST";
    g_table.CreatePolygonCache = rec_create;
    g_table.DestroyPolygonCache = rec_destroy;
    g_table.DrawPolygon = rec_draw;
    g_table.SetLighting = rec_lighting;
    g_table.SetShading = rec_shading;
    g_table.SetPrimitiveClass = rec_class;
    g_table.SetShininess = rec_shininess;
    g_table.SetBottomColor = rec_bottom;
    g_table.SetAlpha = rec_alpha;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_log.clear();
    g_made.clear();
    g_destroyed = 0;
    // Installed before the device is created by name; TearDown restores the lookup returned here.
    old_ = igSrcDestSetDeviceLookup(lookup);
    KWO_HVID id = kwo_test::new_object("KWOgrSrcDest");
    made_.push_back(id);
    dest_ = KWO_HeapVarHashFind(id);
    ASSERT_EQ(igSrcDestCreateDevice(dest_, "SURFTEST", MSG_LONGJMP, nullptr), 1);
    dev_ = igSrcDestDev(dest_);
    ASSERT_NE(dev_, nullptr);
  }
  void TearDown() override {
    // Surfaces and palettes go while the destination and its device still exist, and the lookup is
    // put back only after both.
    for (const char *v : {"ut_a", "ut_b", "ut_pal"})
      run(std::string("if n_elements(") + v + ") then obj_destroy, " + v + " & " + v + " = 0");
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
  void draw(const char *var) {
    g_log.clear();
    KWO_HEAPVAR *p = object(var);
    ASSERT_NE(p, nullptr);
    igSurfaceDrawSelf(p, dest_);
  }
  // Position of the first equal entry, or -1 when there is none. As -1 is less than any real
  // position, an order check must first make sure that its earliest entry was found.
  static int index_of(const std::string &s) {
    for (size_t i = 0; i < g_log.size(); ++i)
      if (g_log[i] == s) return static_cast<int>(i);
    return -1;
  }

  igDeviceLookupFn old_ = nullptr;
  std::vector<KWO_HVID> made_;
  KWO_HEAPVAR *dest_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

TEST_F(OpSurfaceDraw, BuiltOnceAndRebuiltOnGeometryOnly) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrSurface', findgen(4, 3), STYLE=1)"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].vertex_count, 12);
  EXPECT_GT(g_made[0].line_len, 1) << "wire mesh hands over its polylines";
  EXPECT_TRUE(g_made[0].conn_in_range);
  // Only the vertex bit is tested, since the wire mesh may hand over other arrays that it built
  // itself.
  EXPECT_EQ(g_made[0].owns & KWO_DS_POLY_OWNS_VERTS, 0) << "the node array stays the data object's";
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u) << "the second draw uses the cache";
  EXPECT_EQ(index_of("DrawPolygon 1") >= 0, true);
  // These four properties reach the device as state on each draw, so the count of built caches
  // must stay at 1.
  ASSERT_EQ(run("ut_a->SetProperty, THICK=3, LINESTYLE=2, SHADING=1, AMBIENT=[1, 2, 3]"), 1);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u) << "drawing state does not rebuild";
  ASSERT_EQ(run("ut_a->SetProperty, STYLE=2"), 1);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 2u) << "a new style rebuilds";
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(g_made[1].line_len, 0);
  // A 4 by 3 grid has 3 * 2 = 6 cells. Each takes 5 entries, a count and four indices, and one
  // closing entry makes 31.
  EXPECT_EQ(g_made[1].conn_len, 3 * 2 * 5 + 1);
}

TEST_F(OpSurfaceDraw, SkirtFirstBeforeTheSurfaceMaterials) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrSurface', findgen(4, 3), STYLE=2, /SHOW_SKIRT, SKIRT=-1, BOTTOM=[1, 2, 3])"),
            1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 2u) << "mesh and skirt";
  // For the 4 by 3 grid this is 4 * 7 = 28 skirt vertices, a separate array from the 12 nodes of
  // the mesh.
  EXPECT_EQ(g_made[1].vertex_count, 4 * (4 + 3));
  EXPECT_TRUE(g_made[1].conn_in_range);
  // The mesh is built first and gets number 1, yet the skirt, number 2, has to be drawn first.
  const int light = index_of("SetLighting 1 1"), shade = index_of("SetShading 0"), skirt = index_of("DrawPolygon 2"),
            bottom = index_of("SetBottomColor 1"), main = index_of("DrawPolygon 1");
  // Enough to guard the whole chain: with light at 0 or more, each strict comparison below also
  // proves that the next entry exists.
  ASSERT_GE(light, 0);
  EXPECT_LT(light, shade);
  EXPECT_LT(shade, skirt);
  EXPECT_LT(skirt, bottom) << "the skirt is drawn before the bottom colour is set";
  EXPECT_LT(bottom, main);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 2u);
  EXPECT_GE(index_of("DrawPolygon 2"), 0) << "the skirt's cache is found again";
  ASSERT_EQ(run("ut_a->SetProperty, STYLE=6"), 1);
  draw("UT_A");
  // One more build after the two above, so the style change made a new mesh cache and no second
  // skirt.
  ASSERT_EQ(g_made.size(), 3u) << "lego has no skirt of its own";
  // Six vertices for each of the 12 nodes, 72 in all. They are not the node array, so the vertex
  // and connectivity bits must both be set for the receiver to free them.
  EXPECT_EQ(g_made[2].vertex_count, 6 * 12);
  EXPECT_EQ(g_made[2].owns & (KWO_DS_POLY_OWNS_VERTS | KWO_DS_POLY_OWNS_CONN),
            KWO_DS_POLY_OWNS_VERTS | KWO_DS_POLY_OWNS_CONN);
  EXPECT_GE(index_of("SetShading 0"), 0) << "lego is flat";
}

TEST_F(OpSurfaceDraw, PaletteChangeRebuildsOnlyWithVertexColours) {
  ASSERT_EQ(run("ut_pal = OBJ_NEW('KWOgrPalette', [0, 255], [0, 255], [0, 255])"), 1);
  dev_->paletteId = static_cast<int32_t>(object("UT_PAL")->id);
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrSurface', findgen(3, 3), STYLE=2)"), 1);
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrSurface', findgen(3, 3), STYLE=2, VERT_COLORS=bindgen(9))"), 1);
  draw("UT_A");
  draw("UT_B");
  ASSERT_EQ(g_made.size(), 2u);
  // The palette keeps its id and changes its contents, so the surface with vertex colours has to
  // notice more than a new id.
  ASSERT_EQ(run("ut_pal->SetProperty, GAMMA=2.0"), 1);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 2u);
  draw("UT_B");
  EXPECT_EQ(g_made.size(), 3u);
  draw("UT_B");
  EXPECT_EQ(g_made.size(), 3u);
  // Takes the palette off the device before TearDown destroys it.
  dev_->paletteId = 0;
}

TEST_F(OpSurfaceDraw, SharedNodesAreReadByTheirOwnType) {
  // b shares a's FLOAT nodes; a converts them to DOUBLE. b's own precision
  // word is not refreshed by a draw, yet its cache must read doubles.
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrSurface', findgen(3, 2), STYLE=2) & ut_b = OBJ_NEW('KWOgrSurface', SHARE_DATA=ut_a, STYLE=2)"), 1);
  draw("UT_B");
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].value_type, 0);
  // Only the first surface is told to convert. The second shares its nodes and must go from value
  // type 0 to 1 at its next draw; reading doubles as floats would give wrong positions.
  ASSERT_EQ(run("ut_a->SetProperty, DOUBLE=1"), 1);
  draw("UT_B");
  ASSERT_EQ(g_made.size(), 2u) << "the shared change rebuilds";
  EXPECT_EQ(g_made[1].value_type, 1);
}

TEST_F(OpSurfaceDraw, TextureCoordinatesImplicitOrGiven) {
  // A 6 x 4 image fills 6/8 by 4/4 of its power-of-two texture.
  ASSERT_EQ(run("ut_pal = OBJ_NEW('KWOgrImage', bytarr(3, 6, 4)) & ut_a = OBJ_NEW('KWOgrSurface', findgen(4, 3), STYLE=2, TEXTURE_MAP=ut_pal)"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 1u);
  // Twelve nodes with two values each.
  ASSERT_EQ(g_made[0].texcoords.size(), 24u);
  EXPECT_NE(g_made[0].owns & KWO_DS_POLY_OWNS_TEXCOORDS, 0);
  // Node 3 ends the first row, so s is the full 6/8. Node 11 ends the last row, where t is 4/4.
  // Node 5 is column 1 of row 1, one third of the way across: 0.75 / 3 = 0.25.
  EXPECT_FLOAT_EQ(g_made[0].texcoords[2 * 3], 0.75f) << "last column s";
  EXPECT_FLOAT_EQ(g_made[0].texcoords[2 * 11 + 1], 1.0f) << "last row t";
  EXPECT_FLOAT_EQ(g_made[0].texcoords[2 * 5], 0.25f);
  ASSERT_EQ(run("ut_a->SetProperty, TEXTURE_COORD=fltarr(2, 12) + 0.5"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 2u);
  // The user's array remains a property of the surface, so the bit must be clear; freeing it with
  // the cache would leave the surface with a dangling pointer.
  EXPECT_EQ(g_made[1].owns & KWO_DS_POLY_OWNS_TEXCOORDS, 0) << "given coordinates stay the surface's";
  EXPECT_FLOAT_EQ(g_made[1].texcoords[7], 0.5f);
  ASSERT_EQ(run("ut_a->SetProperty, STYLE=6"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 3u);
  EXPECT_TRUE(g_made[2].texcoords.empty()) << "lego has no texture coordinates";
}

TEST_F(OpSurfaceDraw, MultiTextureCountMismatchDrawsNothing) {
  // The grid has 3 * 2 = 6 nodes but the extra unit brings 5 columns. Giving it 6 below lets the
  // same surface draw, so the refusal leaves no lasting mark.
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrSurface', findgen(3, 2), STYLE=2) & ut_a->SetMultiTextureCoord, 1, fltarr(2, 5)"), 1);
  draw("UT_A");
  EXPECT_TRUE(g_made.empty());
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "DrawPolygon 1"), 0);
  ASSERT_EQ(run("ut_a->SetMultiTextureCoord, 1, fltarr(2, 6)"), 1);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u);
}

TEST(SurfaceTexture, FractionOfThePowerOfTwo) {
  EXPECT_DOUBLE_EQ(igSurfaceTexFraction(6), 0.75);
  EXPECT_DOUBLE_EQ(igSurfaceTexFraction(8), 1.0);
  EXPECT_DOUBLE_EQ(igSurfaceTexFraction(1), 1.0);
  // The divisor is the smallest power of two not below the size: 9 needs 16, while 8 and 1 already
  // are powers of two and give 1.
  EXPECT_DOUBLE_EQ(igSurfaceTexFraction(9), 9.0 / 16);
  // Filled with 9 so that a coordinate left unwritten would show. With a single column there is no
  // span to divide by, and s must still come out as 0.
  float tc[2] = {9, 9};
  igSurfaceImplicitTexCoords(1, 1, 0.5, 0.5, tc);
  EXPECT_EQ(tc[0], 0.0f) << "one column: s is 0";
}

TEST_F(OpSurfaceDraw, NoDataDrawsNothing) {
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrSurface')"), 1);
  draw("UT_A");
  // An empty log shows that the draw ends before any recorded state slot is called.
  EXPECT_TRUE(g_log.empty());
  EXPECT_TRUE(g_made.empty());
}

}  // namespace
