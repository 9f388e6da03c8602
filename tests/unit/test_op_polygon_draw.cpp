// KWOgrPolygon drawing through a recording device table: the cache is built
// once and rebuilt when the polygon is dirty or the palette changed under
// its colours, the state slots are set in their order and put back, the
// description handed to CreatePolygonCache holds what the polygon has, and
// the refusals (-818, -809, a cache the device could not make) skip it.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/oprimitives.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// Snapshot of one KWO_DS_POLYGON, taken inside rec_create because the tests look at it only after
// the draw has returned. Pointers are reduced to "was it there", so nothing here depends on how
// long the arrays live. conn_in_range starts true and can only be cleared.
struct Desc {
  int32_t vertex_count = 0, values = 0, value_type = 0, conn_len = 0, hide_count = 0;
  bool normals = false, hints = false, part = false, vert = false, texcoords = false, conn_in_range = true;
  int32_t owns = 0;
};

// The device table holds plain function pointers, so the recorders have no object to write to and
// share these globals. g_log covers one draw, since draw() empties it. g_made and the counters run
// on through a whole test and are reset in SetUp.
std::vector<std::string> g_log;
std::vector<Desc> g_made;
int g_destroyed = 0, g_drawn = 0;
bool g_fail_create = false;
DIST g_table;

// %g lets integer and float slots share one format: 1.0f and 1 both give "1", and 2.5f gives
// "2.5". It keeps six significant digits, so an expected value longer than that would be rounded
// in the log.
std::string num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}
std::string hex(uint32_t x) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", x);
  return b;
}
void log(const std::string &s) { g_log.push_back(s); }

// Opaque handle that stands for a built cache. It is a real heap object, so the pointer is not
// null and each successful create has something for rec_destroy to delete.
struct Cache {
  int tag;
};
void *rec_create(KWO_DS_CONTEXT *, const void *d, int32_t owns, int, KWO_MSG_ERRSTATE *es) {
  const auto *p = static_cast<const KWO_DS_POLYGON *>(d);
  // A refused build posts its error through es and returns before anything is recorded, so g_made
  // counts successful builds only.
  if (g_fail_create) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, es, "test device out of cache memory");
    return nullptr;
  }
  Desc r;
  r.vertex_count = p->vertex_count;
  r.values = p->values_per_vertex;
  r.value_type = p->value_type;
  r.conn_len = p->connectivity_length;
  r.hide_count = p->hide_count;
  r.normals = p->normals != nullptr;
  r.hints = p->hints != nullptr;
  r.part = p->part_colors != nullptr;
  r.vert = p->vertex_colors != nullptr;
  r.texcoords = p->texture_coords != nullptr;
  r.owns = owns;
  // Every index the cache would read lies inside the vertices.
  for (int32_t i = 0; p->connectivity && i < p->connectivity_length;) {
    // The list is a run of [n, i1..in] groups. For [3, 0, 1, 2, 3, 0, 2, 3] the walk stands at i =
    // 0, then 4, then 8, where it ends. A null list skips the loop and leaves conn_in_range true.
    const int32_t n = p->connectivity[i];
    // A negative count ends the list. The break also keeps the loop finite: with n = -1 the step n
    // + 1 would be 0 and i would never advance.
    if (n < 0) break;
    // The second condition stops a last group that claims more indices than remain from being read
    // past the end of the list.
    for (int32_t j = 1; j <= n && i + j < p->connectivity_length; ++j)
      if (p->connectivity[i + j] < 0 || p->connectivity[i + j] >= p->vertex_count) r.conn_in_range = false;
    i += n + 1;
  }
  g_made.push_back(r);
  // Ownership of the hints passes with the create call, so they have to be released on this side.
  // This recorder needs only the flag stored above and can free them at once. Without the bit they
  // belong to the caller and must not be touched.
  if ((owns & KWO_DS_POLY_OWNS_HINTS) && p->hints) KWO_MemFree(p->hints);  // the cache owns them
  return new Cache{static_cast<int>(g_made.size())};
}
// Deletes what rec_create allocated. The count lets a test match destroyed caches against built
// ones.
void rec_destroy(KWO_DS_CONTEXT *, void *c, int, KWO_MSG_ERRSTATE *) {
  ++g_destroyed;
  delete static_cast<Cache *>(c);
}
void rec_draw(KWO_DS_CONTEXT *, void *, int32_t, KWO_MSG_ERRSTATE *) {
  ++g_drawn;
  log("DrawPolygon");
}
void rec_push(KWO_DS_CONTEXT *, int32_t) { log("PushName"); }
void rec_pop(KWO_DS_CONTEXT *) { log("PopName"); }
void rec_lighting(KWO_DS_CONTEXT *, int32_t a, int32_t b) { log("SetLighting " + num(a) + " " + num(b)); }
// Three words are read, so the caller must pass at least that many.
void rec_material(KWO_DS_CONTEXT *, const int32_t *m) {
  log("SetMaterial " + num(m[0]) + " " + num(m[1]) + " " + num(m[2]));
}
void rec_thick(KWO_DS_CONTEXT *, float t) { log("SetThickness " + num(t)); }
void rec_texture(KWO_DS_CONTEXT *, KWO_DS_TEXTURE *t, const void *) { log(t ? "SetTexture on" : "SetTexture none"); }
void rec_shading(KWO_DS_CONTEXT *, int32_t s) { log("SetShading " + num(s)); }
void rec_class(KWO_DS_CONTEXT *, int32_t s) { log("SetPrimitiveClass " + num(s)); }
void rec_cull(KWO_DS_CONTEXT *, int32_t s) { log("SetCulling " + num(s)); }
void rec_bottom(KWO_DS_CONTEXT *, uint32_t c, int32_t on) { log("SetBottomColor " + hex(c) + " " + num(on)); }
void rec_offset(KWO_DS_CONTEXT *, int32_t o) { log("SetDepthOffset " + num(o)); }
void rec_shininess(KWO_DS_CONTEXT *, float s) { log("SetShininess " + num(s)); }
void rec_ambient(KWO_DS_CONTEXT *, uint32_t c, int32_t on) { log("SetAmbient " + hex(c) + " " + num(on)); }
void rec_diffuse(KWO_DS_CONTEXT *, uint32_t c, int32_t on) { log("SetDiffuse " + hex(c) + " " + num(on)); }
void rec_specular(KWO_DS_CONTEXT *, uint32_t c, int32_t on) { log("SetSpecular " + hex(c) + " " + num(on)); }
void rec_emission(KWO_DS_CONTEXT *, uint32_t c, int32_t on) { log("SetEmission " + hex(c) + " " + num(on)); }
void rec_alpha(KWO_DS_CONTEXT *, float a) { log("SetAlpha " + num(a)); }
void rec_antialias(KWO_DS_CONTEXT *, int32_t a) { log("SetAntialias " + num(a)); }
void rec_stencil(KWO_DS_CONTEXT *, int32_t a) { log("SetStencilFill " + num(a)); }
void rec_style(KWO_DS_CONTEXT *, uint32_t w) {
  char b[32];
  std::snprintf(b, sizeof b, "SetLineStyle %x", w);
  log(b);
}
// The slot takes an untyped pointer. It is read as an igFillPattern, and only the style goes into
// the log; null is logged as "none".
void rec_fill(KWO_DS_CONTEXT *, const void *p) {
  log(p ? "SetFillPattern " + num(static_cast<const igFillPattern *>(p)->style) : "SetFillPattern none");
}

// Device lookup that knows one name, compared with its case, and answers null for the rest. The
// table's name and the string SetUp passes to igSrcDestCreateDevice are the same text.
DIST *lookup(const char *name) { return std::strcmp(name, "POLYTEST") == 0 ? &g_table : nullptr; }

// Fixture that gives each test a fresh destination whose device is the recording table. Tests
// create their objects from the language in ut_a, ut_b, ut_pal and ut_pat, the variables TearDown
// cleans up; an object kept under another name would not be destroyed there.
class OpPolygonDraw : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    // The defaults go in first and the recorders after them, as copying later would overwrite the
    // recorders. Slots not replaced below keep their default and leave no trace in g_log.
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "POLYTEST";
    g_table.CreatePolygonCache = rec_create;
    g_table.DestroyPolygonCache = rec_destroy;
    g_table.DrawPolygon = rec_draw;
    g_table.PushName = rec_push;
    g_table.PopName = rec_pop;
    g_table.SetLighting = rec_lighting;
    g_table.SetMaterial = rec_material;
    g_table.SetThickness = rec_thick;
    g_table.SetTexture = rec_texture;
    g_table.SetShading = rec_shading;
    g_table.SetPrimitiveClass = rec_class;
    g_table.SetCulling = rec_cull;
    g_table.SetBottomColor = rec_bottom;
    g_table.SetDepthOffset = rec_offset;
    g_table.SetShininess = rec_shininess;
    g_table.SetAmbient = rec_ambient;
    g_table.SetDiffuse = rec_diffuse;
    g_table.SetSpecular = rec_specular;
    g_table.SetEmission = rec_emission;
    g_table.SetAlpha = rec_alpha;
    g_table.SetAntialias = rec_antialias;
    g_table.SetStencilFill = rec_stencil;
    g_table.SetLineStyle = rec_style;
    g_table.SetFillPattern = rec_fill;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_log.clear();
    g_made.clear();
    g_destroyed = g_drawn = 0;
    g_fail_create = false;
    // The lookup must be in place before the device is created by name below. The previous one is
    // kept so TearDown can put it back.
    old_ = igSrcDestSetDeviceLookup(lookup);
    KWO_HVID id = kwo_test::new_object("KWOgrSrcDest");
    // Noted before the assertions that follow, because TearDown still runs when SetUp fails
    // fatally and then destroys this object too.
    made_.push_back(id);
    dest_ = KWO_HeapVarHashFind(id);
    ASSERT_EQ(igSrcDestCreateDevice(dest_, "POLYTEST", MSG_LONGJMP, nullptr), 1);
    dev_ = igSrcDestDev(dest_);
    ASSERT_NE(dev_, nullptr);
  }
  void TearDown() override {
    // The drawn objects go before the destination, while the device their caches were made on
    // still exists. Setting each variable to 0 leaves no stale object reference behind.
    for (const char *v : {"ut_a", "ut_b", "ut_pal", "ut_pat"})
      run(std::string("if n_elements(") + v + ") then obj_destroy, " + v + " & " + v + " = 0");
    for (KWO_HVID id : made_) kwo_test::destroy(id);
    made_.clear();
    igSrcDestSetDeviceLookup(old_);
    kwo_test::TempSession::TearDown();
  }
  // Runs a statement of the language (1 when it ran without an error).
  static int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }
  // Resolves a main-level variable to its heap object, or null when it is undefined or holds no
  // object reference. Callers give the name in upper case, though the statements write it in lower
  // case.
  static KWO_HEAPVAR *object(const char *var) {
    KWO_VARIABLE *v = KWO_GetVarAddr(var);
    return v && v->type == TYP_OBJREF ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
  }
  // Reads the error through the language, from !error_state into a variable. An earlier error
  // would still be there, so tests run "message, /reset" before the step they want to judge.
  static int error_code() {
    run("ut_code = !error_state.code");
    return KWO_LongScalar(KWO_GetVarAddr("UT_CODE"));
  }
  // Calls the draw routine directly, without going through a method call in the language. The log
  // is emptied first, so it describes this draw alone. The ASSERT leaves only this helper, not the
  // calling test.
  void draw(const char *var) {
    g_log.clear();
    KWO_HEAPVAR *p = object(var);
    ASSERT_NE(p, nullptr);
    igPolygonDrawSelf(p, dest_);
  }
  static size_t count(const std::string &s) {
    size_t n = 0;
    for (const std::string &x : g_log) n += x == s;
    return n;
  }

  igDeviceLookupFn old_ = nullptr;
  std::vector<KWO_HVID> made_;
  KWO_HEAPVAR *dest_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

// One unit square as a single four-sided polygon: 4 vertices and a list of 5 entries, the count
// and four indices. Tests append further statements to it with " & ".
const char *kQuad = "ut_a = OBJ_NEW('KWOgrPolygon', [[0., 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], POLYGONS=[4, 0, 1, 2, 3])";

// The whole log is compared, so an added, missing or moved call fails. Everything after PopName
// puts state back: the material colours are sent again with their flag at 0, while lighting,
// shading, primitive class and antialiasing are not sent a second time.
TEST_F(OpPolygonDraw, StateSlotsInOrderAndPutBack) {
  ASSERT_EQ(run(kQuad), 1);
  draw("UT_A");
  // Materials (red, green, blue, alpha in a word): black ambient, diffuse
  // and emission, white specular.
  const std::vector<std::string> want = {
      "PushName", "SetLighting 1 0", "SetThickness 1", "SetShading 0", "SetPrimitiveClass 2", "SetShininess 25",
      "SetAmbient ff000000 1", "SetDiffuse ff000000 1", "SetSpecular ffffffff 1", "SetEmission ff000000 1", "SetAlpha 1",
      "SetAntialias 0", "SetStencilFill 0", "SetLineStyle 1ffff", "SetFillPattern none", "DrawPolygon", "PopName",
      "SetAlpha 1", "SetFillPattern none", "SetLineStyle 1ffff", "SetTexture none", "SetThickness 1",
      "SetStencilFill 0", "SetShininess 25", "SetAmbient ff000000 0", "SetDiffuse ff000000 0", "SetSpecular ffffffff 0",
      "SetEmission ff000000 0"};
  EXPECT_EQ(g_log, want);
}

TEST_F(OpPolygonDraw, OptionalSlotsOnlyWhenSet) {
  ASSERT_EQ(run(std::string(kQuad) +
                " & ut_a->SetProperty, REJECT=1, BOTTOM=[1, 0, 0], DEPTH_OFFSET=3, HIDDEN_LINES=1, STYLE=1, THICK=2.5,"
                " SHADING=1, SHININESS=10, ALPHA_CHANNEL=0.5, LINESTYLE=2, ANTIALIAS=2, STENCIL_BUFFER_FILL=1"),
            1);
  *static_cast<KWO_LONG *>(KWO_ogTag(dest_, "COLORMODEL")) = 1;  // indexed: the shade range goes out
  // COLORMODEL was written straight into this test's own destination, so it needs no reset. It
  // accounts for the SetMaterial call in the expected list.
  draw("UT_A");
  // SetMaterial, SetCulling, SetBottomColor and SetDepthOffset are absent from the default draw
  // and appear here. Red is the low byte of a colour word, so BOTTOM=[1, 0, 0] becomes ff000001.
  // Put-back values are the defaults, not the property values: shininess returns to 25 rather than
  // 10, and thickness to 1 rather than 2.5.
  const std::vector<std::string> want = {
      "PushName", "SetLighting 1 1", "SetMaterial 1 0 255", "SetThickness 2.5", "SetShading 1",
      "SetPrimitiveClass 17", "SetCulling 1", "SetBottomColor ff000001 1", "SetDepthOffset 3", "SetShininess 10",
      "SetAmbient ff000000 1", "SetDiffuse ff000000 1", "SetSpecular ffffffff 1", "SetEmission ff000000 1", "SetAlpha 0.5",
      "SetAntialias 2", "SetStencilFill 1", "SetLineStyle 20f0f", "SetFillPattern none", "DrawPolygon", "PopName",
      "SetAlpha 1", "SetFillPattern none", "SetLineStyle 1ffff", "SetTexture none", "SetThickness 1",
      "SetStencilFill 0", "SetCulling 0", "SetBottomColor ff000001 0", "SetDepthOffset 0", "SetShininess 25",
      "SetAmbient ff000000 0", "SetDiffuse ff000000 0", "SetSpecular ffffffff 0", "SetEmission ff000000 0"};
  EXPECT_EQ(g_log, want);
}

TEST_F(OpPolygonDraw, CacheBuiltOnceRebuiltWhenDirty) {
  ASSERT_EQ(run(kQuad), 1);
  draw("UT_A");
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u) << "two draws, one cache";
  EXPECT_EQ(g_drawn, 2);
  // THICK and SHININESS travel through their own slots at every draw and are no part of the cache,
  // so changing them must not cost a rebuild.
  ASSERT_EQ(run("ut_a->SetProperty, THICK=3, SHININESS=40"), 1);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u) << "drawing state is sent, the cache stays";
  EXPECT_EQ(count("SetThickness 3"), 1u);
  // Same square as two triangles: two groups of 4 entries, hence the length of 8 checked below.
  ASSERT_EQ(run("ut_a->SetProperty, POLYGONS=[3, 0, 1, 2, 3, 0, 2, 3]"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 2u) << "a connectivity change rebuilds";
  EXPECT_EQ(g_destroyed, 1) << "the old cache is destroyed";
  EXPECT_EQ(g_made[1].conn_len, 8);
  // Two caches were built, and the second is still alive here. Destroying the polygon has to bring
  // the destroy count level with the build count.
  ASSERT_EQ(run("obj_destroy, ut_a"), 1);
  EXPECT_EQ(g_destroyed, 2) << "CLEANUP drops the cache";
}

TEST_F(OpPolygonDraw, DescriptionAndComputedNormals) {
  ASSERT_EQ(run(kQuad), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 1u);
  // A reference into g_made, which the next successful build may reallocate. It must not be used
  // after the next draw; later checks index the vector again.
  const Desc &d = g_made[0];
  EXPECT_EQ(d.vertex_count, 4);
  EXPECT_EQ(d.values, 3);
  EXPECT_EQ(d.value_type, 0);
  EXPECT_EQ(d.conn_len, 5);
  EXPECT_TRUE(d.normals) << "3-D with POLYGONS: normals computed here";
  EXPECT_FALSE(d.hints) << "too few vertices for strip hints";
  // The answer -1 is a scalar, so n_elements gives 1, where stored normals would give three values
  // per vertex.
  ASSERT_EQ(run("ut_a->GetProperty, NORMALS=ut_n & ut_k = n_elements(ut_n)"), 1);
  EXPECT_EQ(KWO_LongScalar(KWO_GetVarAddr("UT_K")), 1) << "computed normals answer -1";
  // They stay for the next build; a change of DATA drops them.
  ASSERT_EQ(run("ut_a->SetProperty, ANTIALIAS=1"), 1);
  draw("UT_A");
  // Unlike THICK, ANTIALIAS makes the next draw build a new cache. That gives a second description
  // in which to see the kept normals.
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_TRUE(g_made[1].normals);
  ASSERT_EQ(run("ut_a->SetProperty, DATA=[[0., 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]]"), 1);
  // The flag is read from the object before any further draw, because the next one would compute
  // normals again and set it anew.
  EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(object("UT_A"), "POLYGONFLAGS")) & IG_POLY_AUTO_NORMALS, 0);

  // 2-D, or no POLYGONS: the renderer computes its own.
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrPolygon', [0, 1, 1, 0], [0, 0, 1, 1], [0, 0, 1, 1])"), 1);
  // This polygon has x, y and z but no POLYGONS, so its description must arrive without normals.
  // The GetProperty check after it again expects the scalar answer.
  draw("UT_B");
  EXPECT_FALSE(g_made.back().normals);
  ASSERT_EQ(run("ut_b->GetProperty, NORMALS=ut_n & ut_k = n_elements(ut_n)"), 1);
  EXPECT_EQ(KWO_LongScalar(KWO_GetVarAddr("UT_K")), 1);
  // A strip of 8 triangles gets hints, owned by the cache.
  ASSERT_EQ(run("ut_b->SetProperty, DATA=findgen(3, 10), POLYGONS=[3,0,1,2, 3,2,1,3, 3,2,3,4, 3,4,3,5]"), 1);
  draw("UT_B");
  EXPECT_TRUE(g_made.back().hints);
  // Compared for equality, not by bit: the hints are the one array handed over, and vertices and
  // connectivity stay with the polygon.
  EXPECT_EQ(g_made.back().owns, KWO_DS_POLY_OWNS_HINTS);
}

TEST_F(OpPolygonDraw, ColoursAndHiddenParts) {
  ASSERT_EQ(run(std::string(kQuad) + " & ut_a->SetProperty, PART_COLORS=[[255, 0, 0]], PART_HIDE=[0]"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_TRUE(g_made[0].part);
  EXPECT_FALSE(g_made[0].vert);
  EXPECT_EQ(g_made[0].hide_count, 1);
  // One RGB triple for each of the four vertices. PART_COLORS is still set on the object, so this
  // shows which of the two reaches the cache.
  ASSERT_EQ(run("ut_a->SetProperty, VERT_COLORS=bytarr(3, 4) + 9b"), 1);
  draw("UT_A");
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_TRUE(g_made[1].vert);
  EXPECT_FALSE(g_made[1].part) << "vertex colours win over part colours";
}

TEST_F(OpPolygonDraw, PaletteChangeRebuildsOnlyWithColours) {
  ASSERT_EQ(run("ut_pal = OBJ_NEW('KWOgrPalette', [0, 255], [0, 255], [0, 255])"), 1);
  // The palette is placed on the device by its heap id, since no view or window is there to do it.
  // Both polygons are then drawn under the same palette.
  dev_->paletteId = static_cast<int32_t>(object("UT_PAL")->id);
  ASSERT_EQ(run(kQuad), 1);
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrPolygon', [0, 1, 1, 0], [0, 0, 1, 1], POLYGONS=[4, 0, 1, 2, 3],"
                " VERT_COLORS=[0b, 1, 0, 1])"),
            1);
  draw("UT_A");
  draw("UT_B");
  ASSERT_EQ(g_made.size(), 2u);
  // GAMMA alters the palette's contents but not its id, so a cache that remembered the id alone
  // would miss this change.
  ASSERT_EQ(run("ut_pal->SetProperty, GAMMA=2.0"), 1);
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 2u) << "no colours: the palette does not matter";
  draw("UT_B");
  EXPECT_EQ(g_made.size(), 3u) << "vertex colours are rebuilt under the new palette";
  // The rebuild must also remember the palette state it was made under, otherwise every later draw
  // would build again.
  draw("UT_B");
  EXPECT_EQ(g_made.size(), 3u);
}

TEST_F(OpPolygonDraw, RefusalsSkipThePolygon) {
  // Texture coordinates of another column count: -818, nothing built.
  ASSERT_EQ(run(std::string(kQuad) + " & ut_a->SetProperty, TEXTURE_COORD=fltarr(2, 3)"), 1);
  // Clears whatever error was there, so the code read below comes from the draw. Three texture
  // coordinates were given for four vertices.
  run("message, /reset");
  draw("UT_A");
  EXPECT_TRUE(g_made.empty());
  // An empty log means the refusal comes before the first slot, so there is no name to pop and no
  // state to put back.
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(error_code(), KWO_M_GR2_BADPOLYARRS);
  // Part colours or hidden parts without POLYGONS: -809.
  for (const char *kw : {"PART_COLORS=[1b, 2]", "PART_HIDE=[1]"}) {
    ASSERT_EQ(run(std::string("ut_b = OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1], ") + kw + ")"), 1);
    run("message, /reset");
    draw("UT_B");
    EXPECT_TRUE(g_made.empty()) << kw;
    EXPECT_EQ(error_code(), KWO_M_GR2_PARTNOCONN) << kw;
    // The loop reuses the variable, so this polygon goes before the next pass assigns a new one.
    run("obj_destroy, ut_b");
  }
  // No DATA: nothing.
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrPolygon')"), 1);
  draw("UT_B");
  EXPECT_TRUE(g_made.empty());
  EXPECT_TRUE(g_log.empty());
}

TEST_F(OpPolygonDraw, MultiTextureColumnsChecked) {
  ASSERT_EQ(run(std::string(kQuad) + " & ut_a->SetMultiTextureCoord, 1, fltarr(2, 4)"), 1);
  run("message, /reset");
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u) << "matching extra texture coordinates draw";
  // Unit 1 had 4 columns for 4 vertices and drew. Unit 2 gets 5, so the check must cover more than
  // the first extra unit. g_drawn stays at 1, the count from the earlier draw.
  ASSERT_EQ(run("ut_a->SetMultiTextureCoord, 2, fltarr(2, 5)"), 1);
  ASSERT_EQ(run("ut_a->SetProperty, THICK=2"), 1);
  draw("UT_A");
  EXPECT_EQ(g_drawn, 1) << "a unit of another column count stops the draw";
  EXPECT_EQ(error_code(), KWO_M_GR2_BADPOLYARRS);
}

TEST_F(OpPolygonDraw, TextureMapSetsAndClearsTexture) {
  // An image, or any object (TEXTURE_MAP takes it unchecked).
  for (const char *cls : {"KWOgrImage", "KWOgrPalette"}) {
    ASSERT_EQ(run(std::string("ut_pal = OBJ_NEW('") + cls + "')"), 1);
    ASSERT_EQ(run(std::string(kQuad) + " & ut_a->SetProperty, TEXTURE_MAP=ut_pal"), 1);
    // The palette id and draw count are taken before the draw because g_drawn runs on across both
    // passes of the loop.
    const int32_t palette = dev_->paletteId;
    const int drawn = g_drawn;
    draw("UT_A");
    // Until images make textures, the polygon draws untextured: the slot
    // is called with none on the way in and on the way out.
    EXPECT_EQ(count("SetTexture none"), 2u) << cls;
    EXPECT_EQ(g_drawn, drawn + 1) << cls;
    EXPECT_EQ(dev_->paletteId, palette) << "the palette is put back";
    run("obj_destroy, [ut_a, ut_pal]");
  }
}

TEST_F(OpPolygonDraw, DrawSelfMethod) {
  ASSERT_EQ(run(kQuad), 1);
  // The method needs a destination that a variable can name, so this test makes a second one on
  // the same recording table.
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrSrcDest')"), 1);
  ASSERT_EQ(igSrcDestCreateDevice(object("UT_B"), "POLYTEST", MSG_LONGJMP, nullptr), 1);
  g_log.clear();
  ASSERT_EQ(run("ut_a->DrawSelf, ut_b, 0"), 1);
  EXPECT_EQ(g_drawn, 1);
  run("message, /reset");
  // Two kinds of wrong argument are told apart: a plain number raises an error, while a valid
  // object of another class is passed over without one. In both cases g_drawn must remain 1.
  run("ut_a->DrawSelf, 5, 0");
  EXPECT_EQ(error_code(), KWO_M_OBJREF_BAD) << "a destination that is no object is refused";
  run("message, /reset");
  run("ut_a->DrawSelf, ut_a, 0");
  EXPECT_EQ(error_code(), 0) << "an object that is no destination draws nothing";
  EXPECT_EQ(g_drawn, 1);
}

TEST_F(OpPolygonDraw, FailedCacheIsReported) {
  ASSERT_EQ(run(kQuad), 1);
  // Switched on after the polygon exists, because the cache is made at the first draw and not at
  // creation.
  g_fail_create = true;
  run("message, /reset");
  draw("UT_A");
  EXPECT_EQ(g_drawn, 0);
  EXPECT_EQ(error_code(), KWO_M_INTERR) << "the device's failure is said, not swallowed";
  run("ut_msg = !error_state.msg");
  // The searched text is the one rec_create posted, so the device's own message must survive into
  // !error_state, not just the code.
  EXPECT_NE(std::string(KWO_VarGetString(KWO_GetVarAddr("UT_MSG"))).find("out of cache memory"), std::string::npos);
  g_fail_create = false;
  // Nothing about the polygon changed in between, so a failed build must not be remembered as
  // done. The count is 1 because the failed attempt was never recorded.
  draw("UT_A");
  EXPECT_EQ(g_made.size(), 1u) << "the next draw builds it";
  EXPECT_EQ(g_drawn, 1);
}

TEST_F(OpPolygonDraw, EmptyMaskPatternSkipsDrawKeepsName) {
  ASSERT_EQ(run("ut_pat = OBJ_NEW('KWOgrPattern', 2)"), 1);
  ASSERT_EQ(run(std::string(kQuad) + " & ut_a->SetProperty, FILL_PATTERN=ut_pat"), 1);
  // The pattern has style 2 but no PATTERN bytes yet. Its slot is still called and the name is
  // still pushed and popped; only DrawPolygon is left out.
  draw("UT_A");
  EXPECT_EQ(g_drawn, 0);
  EXPECT_EQ(count("PushName"), 1u);
  EXPECT_EQ(count("PopName"), 1u);
  EXPECT_EQ(count("SetFillPattern 2"), 1u);
  ASSERT_EQ(run("ut_pat->SetProperty, PATTERN=bytarr(128) + 1b"), 1);
  draw("UT_A");
  EXPECT_EQ(g_drawn, 1);
  // Selecting: no pattern is set, the polygon is drawn for picking.
  dev_->flags |= KWO_DS_SELECTING;
  draw("UT_A");
  // Cleared right after the draw, so teardown does not run in selecting mode.
  dev_->flags &= ~KWO_DS_SELECTING;
  EXPECT_EQ(g_drawn, 2);
  EXPECT_EQ(count("SetFillPattern 2"), 0u);
}

TEST_F(OpPolygonDraw, SharedDataShrinkRevalidates) {
  // Six vertices, so the indices 0 to 5 in the other polygon's list are all valid at first.
  ASSERT_EQ(run("ut_a = OBJ_NEW('KWOgrPolygon', findgen(3, 6))"), 1);
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrPolygon', SHARE_DATA=ut_a, POLYGONS=[3, 0, 1, 2, 3, 3, 4, 5])"), 1);
  draw("UT_B");
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_TRUE(g_made[0].conn_in_range);
  // The shared data shrinks through the other polygon.
  ASSERT_EQ(run("ut_a->SetProperty, DATA=findgen(3, 4)"), 1);
  // Four vertices are left, so indices 4 and 5 now lie outside 0 to 3. The list's own polygon was
  // not touched, so the change has to be noticed when it is drawn.
  draw("UT_B");
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_EQ(g_made[1].vertex_count, 4);
  EXPECT_TRUE(g_made[1].conn_in_range) << "the list is checked again before the cache reads it";
  // The list keeps its length of 8: the first triangle stays and the entries of the second become
  // 0, each of which reads as an empty group. All eight comparisons give 1, so the total is 8.
  ASSERT_EQ(run("ut_b->GetProperty, POLYGONS=ut_c & ut_k = total(ut_c eq [3, 0, 1, 2, 0, 0, 0, 0]) eq 8"), 1);
  EXPECT_EQ(KWO_LongScalar(KWO_GetVarAddr("UT_K")), 1);
}

}  // namespace
