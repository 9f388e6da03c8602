// KWOgrLight drawn through a recording device: which light slot each TYPE
// calls with which values, the device light kept in the destination's cache
// (made once, switched on again; made anew after a change; freed with the
// light), a device that cannot make a light, and the restore of old lights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo_test_env.h"
#include "kwo_test_objects.h"
#include "ograph/og_light.h"
#include "ograph/og_util.h"
#include "swrender/kwo_gl.h"
#include "swrender/swr.h"

namespace {

// What one Create call received. The fields are the union of the four slots' arguments, and those
// a slot does not take stay zero. The recording slots build one and pass it to remember(), which
// logs a copy and hands out another as the device light.
struct Made {
  int kind;  // the slot: 0 ambient, 1 point, 2 directed, 3 spot
  float intensity;
  uint32_t color;
  float att[3];
  double loc[3];
  float dir[3];
  float cone, focus;
  int32_t index;
};

// The log of device calls. SetUp replaces it with a fresh one, and some tests do so or clear a
// list midway to count from there. drawn and destroyed hold the pointers remember() gave out, to
// be compared by identity.
struct Record {
  std::vector<Made> made;
  std::vector<void *> drawn, destroyed;
  bool refuse = false;  // the Create slots answer null
} g_rec;

// Each device light is a Made record the test owns.
std::vector<Made *> g_lights;

// Logs the call before it looks at refuse, so a refused request still counts in made. The device
// light is a separate heap copy: growth of the made vector cannot move it.
void *remember(const Made &m) {
  g_rec.made.push_back(m);
  if (g_rec.refuse) return nullptr;
  g_lights.push_back(new Made(m));
  return g_lights.back();
}
// A null source leaves the target as it was, which is zero in a newly built Made.
void copy3(float *to, const float *from) {
  if (from) std::memcpy(to, from, 3 * sizeof(float));
}
void copy3(double *to, const double *from) {
  if (from) std::memcpy(to, from, 3 * sizeof(double));
}
void *rec_ambient(KWO_DS_CONTEXT *, float in, uint32_t color, int, KWO_MSG_ERRSTATE *) {
  return remember(Made{0, in, color, {}, {}, {}, 0, 0, 0});
}
// The part that point, directed and spot lights share; direction, cone and focus stay zero until
// rec_spot fills them.
Made placed(int kind, float in, const float *att, uint32_t color, const double *loc, int32_t index) {
  Made m{kind, in, color, {}, {}, {}, 0, 0, index};
  copy3(m.att, att);
  copy3(m.loc, loc);
  return m;
}
void *rec_point(KWO_DS_CONTEXT *, float in, const float *att, uint32_t color, const double *loc, int32_t index, int,
                KWO_MSG_ERRSTATE *) {
  return remember(placed(1, in, att, color, loc, index));
}
void *rec_directed(KWO_DS_CONTEXT *, float in, const float *att, uint32_t color, const double *loc, int32_t index,
                   int, KWO_MSG_ERRSTATE *) {
  return remember(placed(2, in, att, color, loc, index));
}
void *rec_spot(KWO_DS_CONTEXT *, float in, const float *att, uint32_t color, const double *loc, const float *dir,
               float cone, float focus, int32_t index, int, KWO_MSG_ERRSTATE *) {
  Made m = placed(3, in, att, color, loc, index);
  copy3(m.dir, dir);
  m.cone = cone;
  m.focus = focus;
  return remember(m);
}
void rec_draw(KWO_DS_CONTEXT *, void *l, int, KWO_MSG_ERRSTATE *) { g_rec.drawn.push_back(l); }
// Only logs the pointer. The memory lives until TearDown, so the address of a destroyed light
// cannot come back for a new one and confuse the pointer comparisons.
void rec_destroy(KWO_DS_CONTEXT *, void *l, int, KWO_MSG_ERRSTATE *) { g_rec.destroyed.push_back(l); }

// The device tables have static storage because test_lookup hands out their addresses.
// SetUpTestSuite fills them once for the suite.
DIST g_table;
DIST g_renderer;  // the default table with the renderer's light slots
DIST g_plain;     // the default table: no lights at all
// Installed as the device lookup by SetUp; it answers null for a name that is not one of the
// three.
DIST *test_lookup(const char *name) {
  if (std::strcmp(name, "LIGHTDEV") == 0) return &g_table;
  if (std::strcmp(name, "PLAIN") == 0) return &g_plain;
  return std::strcmp(name, "LIGHTGL") == 0 ? &g_renderer : nullptr;
}

class OgLight : public kwo_test::TempSession {
 protected:
  // For each table the default is copied first and the name and light slots are set afterwards;
  // the other way round the copy would overwrite them.
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "LIGHTDEV";
    g_table.CreateAmbientLight = rec_ambient;
    g_table.CreatePointLight = rec_point;
    g_table.CreateDirectedLight = rec_directed;
    g_table.CreateSpotLight = rec_spot;
    g_table.DrawLight = rec_draw;
    g_table.DestroyLight = rec_destroy;
    std::memset(&g_renderer, 0, sizeof g_renderer);
    KWO_DS_CopyDefaultTable(&g_renderer);
    g_renderer.name = "LIGHTGL";
    swr_install_lights(&g_renderer);
    std::memset(&g_plain, 0, sizeof g_plain);
    KWO_DS_CopyDefaultTable(&g_plain);
    g_plain.name = "PLAIN";
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_rec = Record{};
    // The previous lookup is kept so that TearDown can put it back for tests outside this fixture.
    old_lookup_ = igSrcDestSetDeviceLookup(test_lookup);
  }
  void TearDown() override {
    // Objects go first, while the lookup is still installed and the Made records are still
    // allocated: destroying a light passes its device lights to DestroyLight.
    for (KWO_HVID id : made_) kwo_test::destroy(id);
    igSrcDestSetDeviceLookup(old_lookup_);
    for (Made *m : g_lights) delete m;
    g_lights.clear();
    kwo_test::TempSession::TearDown();
  }

  // Creates an object and notes its id for TearDown.
  KWO_HVID make(const char *cls) {
    made_.push_back(kwo_test::new_object(cls));
    return made_.back();
  }
  // A destination bound to one of the three test devices; it is destroyed through made_ like the
  // lights.
  KWO_HEAPVAR *dest(const char *device = "LIGHTDEV") {
    KWO_HVID id = make("KWOgrSrcDest");
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    EXPECT_EQ(igSrcDestCreateDevice(hv, device, MSG_LONGJMP, nullptr), 1);
    return hv;
  }
  // SETPROPERTY with keywords and their temporary values; a call's keywords
  // come in name order, as the compiler passes them.
  static void set(KWO_HVID id, std::vector<std::pair<std::string, KWO_VARIABLE *>> kws) {
    // Pairs sort by name first, and the values move along with their names. TYPE and COLOR given
    // in that order go out as COLOR, TYPE.
    std::sort(kws.begin(), kws.end());
    std::vector<KWO_VARIABLE *> args;
    std::vector<std::string> names;
    for (auto &[k, v] : kws) args.push_back(v), names.push_back(k);
    // The name list starts with an empty entry for the object itself, so it is one longer than
    // args.
    std::vector<std::string> with_self{""};
    with_self.insert(with_self.end(), names.begin(), names.end());
    std::string argk = og::argk_of(with_self);
    KWO_ObjCallMethodByString("SetProperty", id, nullptr, static_cast<int>(args.size()), args.data(), argk.data());
    for (KWO_VARIABLE *v : args) KWO_Deltmp(v);
  }
  static KWO_VARIABLE *floats(std::vector<float> f) {
    KWO_VARIABLE *r = nullptr;
    // KWO_ARR_INI_NOP asks for no initial values, so the copy has to fill the whole vector.
    std::memcpy(KWO_MakeTempVector(TYP_FLOAT, static_cast<KWO_MEMINT>(f.size()), KWO_ARR_INI_NOP, &r), f.data(),
                f.size() * sizeof(float));
    return r;
  }
  static KWO_VARIABLE *bytes(std::vector<UCHAR> b) {
    KWO_VARIABLE *r = nullptr;
    std::memcpy(KWO_MakeTempVector(TYP_BYTE, static_cast<KWO_MEMINT>(b.size()), KWO_ARR_INI_NOP, &r), b.data(),
                b.size());
    return r;
  }
  // Goes straight to the light's own draw routine; the test of HIDE uses KWO_GrGraphicDraw
  // instead.
  static void draw(KWO_HVID light, KWO_HEAPVAR *d) { igLightDrawSelf(KWO_HeapVarHashFind(light), d); }

  std::vector<KWO_HVID> made_;
  igDeviceLookupFn old_lookup_ = nullptr;
};

TEST_F(OgLight, EachTypeCallsItsSlotWithTheLightsValues) {
  KWO_HEAPVAR *d = dest();
  struct Row {
    int type;
    int slot;
  } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.type);
    // Starts a new log per row so that made holds one entry. g_lights keeps growing, which is why
    // the newest light is its back().
    g_rec = Record{};
    KWO_HVID l = make("KWOgrLight");
    set(l, {{"TYPE", KWO_GettmpLong(r.type)},
            {"INTENSITY", KWO_GettmpFloat(0.25f)},
            {"ATTENUATION", floats({2, 3, 4})},
            {"LOCATION", floats({5, 6, 7})},
            {"DIRECTION", floats({0, 1, 0})},
            {"CONEANGLE", KWO_GettmpFloat(40)},
            {"FOCUS", KWO_GettmpFloat(9)},
            {"LIGHT_INDEX", KWO_GettmpLong(3)},
            {"COLOR", bytes({10, 20, 30})}});
    draw(l, d);
    ASSERT_EQ(g_rec.made.size(), 1u);
    const Made &m = g_rec.made[0];
    EXPECT_EQ(m.kind, r.slot);
    EXPECT_FLOAT_EQ(m.intensity, 0.25f);
    // Red is the low byte: 10, 20, 30 packs to 0x1E140A. The mask leaves the top byte out of the
    // comparison.
    EXPECT_EQ(m.color & 0xFFFFFF, 10u | 20u << 8 | 30u << 16);
    // The ambient slot receives neither attenuation, location nor index, so there is nothing to
    // compare for type 0.
    if (r.type != 0) {
      EXPECT_FLOAT_EQ(m.att[2], 4.0f);
      EXPECT_DOUBLE_EQ(m.loc[0], 5.0);
      EXPECT_DOUBLE_EQ(m.loc[2], 7.0);
      EXPECT_EQ(m.index, 3);
    }
    // Direction, cone angle and focus reach the device through the spot slot alone, although the
    // keywords were set for the other types too.
    if (r.type == 3) {
      EXPECT_FLOAT_EQ(m.dir[1], 1.0f);
      EXPECT_FLOAT_EQ(m.cone, 40.0f);
      EXPECT_FLOAT_EQ(m.focus, 9.0f);
    }
    ASSERT_EQ(g_rec.drawn.size(), 1u);
    // The pointer the Create slot returned must be the one handed to DrawLight.
    EXPECT_EQ(g_rec.drawn[0], g_lights.back());
  }
}

TEST_F(OgLight, WithoutColourTheLightIsWhite) {
  KWO_HEAPVAR *d = dest();
  KWO_HVID l = make("KWOgrLight");
  // No property was set, so the values below are the class defaults.
  draw(l, d);
  ASSERT_EQ(g_rec.made.size(), 1u);
  EXPECT_EQ(g_rec.made[0].kind, 0);  // ambient by default
  EXPECT_EQ(g_rec.made[0].color & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(g_rec.made[0].intensity, 1.0f);
}

TEST_F(OgLight, CachedDeviceLightIsSwitchedOnAgainAndRemadeAfterAChange) {
  KWO_HEAPVAR *d1 = dest();
  KWO_HEAPVAR *d2 = dest();
  KWO_HVID l = make("KWOgrLight");
  set(l, {{"TYPE", KWO_GettmpLong(2)}});
  // Two draws on d1 and one on d2: the second d1 draw must find the cached light, which gives two
  // lights made and three switched on.
  draw(l, d1);
  draw(l, d1);
  draw(l, d2);
  ASSERT_EQ(g_rec.made.size(), 2u);  // once per destination
  ASSERT_EQ(g_rec.drawn.size(), 3u);
  EXPECT_EQ(g_rec.drawn[0], g_rec.drawn[1]);
  EXPECT_NE(g_rec.drawn[0], g_rec.drawn[2]);
  EXPECT_TRUE(g_rec.destroyed.empty());

  // A change drops the device lights on every destination.
  set(l, {{"INTENSITY", KWO_GettmpFloat(0.5f)}});
  draw(l, d1);
  // Two and not one: the light cached for d2 is gone as well, though only d1 has been drawn since
  // the change.
  EXPECT_EQ(g_rec.destroyed.size(), 2u);
  ASSERT_EQ(g_rec.made.size(), 3u);
  EXPECT_FLOAT_EQ(g_rec.made[2].intensity, 0.5f);
  // d2 has to make its own replacement, the fourth light in total.
  draw(l, d2);
  EXPECT_EQ(g_rec.made.size(), 4u);

  // Destroying the light frees its device lights.
  g_rec.destroyed.clear();
  kwo_test::destroy(l);
  EXPECT_EQ(g_rec.destroyed.size(), 2u);
  // The cache is searched by the light's heap id. A destination without a cache counts as having
  // no entry.
  EXPECT_EQ(igSrcDestCacheOf(d1) ? KWO_igSrcDestCacheSeek(d1, static_cast<uint32_t>(l), nullptr, nullptr) : nullptr,
            nullptr);
}

TEST_F(OgLight, RefusedTypeKeepsTheOldOne) {
  KWO_HEAPVAR *d = dest();
  KWO_HVID l = make("KWOgrLight");
  set(l, {{"TYPE", KWO_GettmpLong(1)}});
  // 4 is one past the last type, 3 for a spot light.
  KWO_VARIABLE *four = KWO_GettmpLong(4);
  std::string argk = og::argk_of({"", "TYPE"});
  KWO_ObjCallMethodByString("SetProperty", l, nullptr, 1, &four, argk.data());  // printed, refused
  KWO_Deltmp(four);
  draw(l, d);
  ASSERT_EQ(g_rec.made.size(), 1u);
  // The kind is still 1, so the refused call did not alter the stored type.
  EXPECT_EQ(g_rec.made[0].kind, 1);
}

TEST_F(OgLight, DeviceWithoutTheLightDrawsNothing) {
  KWO_HEAPVAR *d = dest();
  KWO_HVID l = make("KWOgrLight");
  set(l, {{"TYPE", KWO_GettmpLong(3)}});
  // From here the Create slots log the request and answer null.
  g_rec.refuse = true;
  draw(l, d);
  draw(l, d);
  // Had the null been cached, the second draw would not have reached the Create slot and the count
  // would be 1.
  EXPECT_EQ(g_rec.made.size(), 2u);  // asked again: nothing was cached
  EXPECT_TRUE(g_rec.drawn.empty());
  EXPECT_EQ(igSrcDestCacheOf(d) ? KWO_igSrcDestCacheSeek(d, static_cast<uint32_t>(l), nullptr, nullptr) : nullptr,
            nullptr);
  // The default slots say the light is unimplemented (-912, printed).
  KWO_HEAPVAR *plain = dest("PLAIN");
  // Cleared first, so that the -912 read below must come from this draw.
  KWO_MessageGlobalErrstate()->code = 0;
  draw(l, plain);
  EXPECT_EQ(KWO_MessageGlobalErrstate()->code, -912);
  EXPECT_EQ(igSrcDestCacheOf(plain) ? KWO_igSrcDestCacheSeek(plain, static_cast<uint32_t>(l), nullptr, nullptr)
                                    : nullptr,
            nullptr);
}

TEST_F(OgLight, DrawOfTheGraphicSwitchesTheLightOnUnlessHidden) {
  KWO_HEAPVAR *d = dest();
  KWO_HVID l = make("KWOgrLight");
  // The general draw entry, which honours HIDE before the light's own routine is reached.
  KWO_GrGraphicDraw(KWO_HeapVarHashFind(l), d, nullptr);
  EXPECT_EQ(g_rec.made.size(), 1u);
  EXPECT_EQ(g_rec.drawn.size(), 1u);
  set(l, {{"HIDE", KWO_GettmpLong(1)}});
  KWO_GrGraphicDraw(KWO_HeapVarHashFind(l), d, nullptr);
  // Still the one entry from the first draw; the hidden light was not switched on.
  EXPECT_EQ(g_rec.drawn.size(), 1u);
}

// The light class on the renderer's light slots: a quad lit by an ambient
// and a directional light shows their colours times intensity and N.L.
TEST_F(OgLight, LightsOnTheRendererLightAQuad) {
  const KwoGL *gl = kwo_gl_mesa();
  ASSERT_NE(gl, nullptr);
  KWO_HEAPVAR *d = dest("LIGHTGL");
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  ASSERT_NE(dev, nullptr);
  OSMesaContext osm = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
  ASSERT_NE(osm, nullptr);
  std::vector<UCHAR> px(8 * 8 * 4, 0);
  // The context draws into px, 8 by 8 pixels of four bytes, and must be current before the GL
  // calls below. px has to outlive that binding.
  ASSERT_TRUE(gl->OSMesaMakeCurrent(osm, px.data(), GL_UNSIGNED_BYTE, 8, 8));
  // With both matrices at identity the quad from -1 to 1 fills the whole picture.
  gl->MatrixMode(GL_PROJECTION);
  gl->LoadIdentity();
  gl->MatrixMode(GL_MODELVIEW);
  gl->LoadIdentity();
  // A white material passes the light colours through unscaled, and black specular and emission
  // add nothing, so the pixel is the plain sum of the two lights.
  const GLfloat ambient[4] = {1, 1, 1, 1}, diffuse[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
  gl->Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  gl->Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  gl->Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  gl->Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);

  KWO_HVID a = make("KWOgrLight");
  set(a, {{"COLOR", bytes({200, 100, 50})}, {"INTENSITY", KWO_GettmpFloat(0.5f)}});
  KWO_HVID s = make("KWOgrLight");
  set(s, {{"TYPE", KWO_GettmpLong(2)}, {"LOCATION", floats({0, 1, 1})}, {"INTENSITY", KWO_GettmpFloat(0.6f)},
          {"COLOR", bytes({255, 255, 0})}});
  // The slots are emptied before the two lights are switched on, and lighting is enabled after
  // them, before the quad is drawn.
  g_renderer.ResetLights(dev);
  for (KWO_HVID l : {a, s}) KWO_GrGraphicDraw(KWO_HeapVarHashFind(l), d, nullptr);
  g_renderer.SetLighting(dev, 1, 0);
  gl->Begin(GL_QUADS);
  gl->Normal3f(0, 0, 1);
  gl->Vertex3f(-1, -1, 0);
  gl->Vertex3f(1, -1, 0);
  gl->Vertex3f(1, 1, 0);
  gl->Vertex3f(-1, 1, 0);
  gl->End();
  gl->Finish();
  // The normal is (0,0,1) and the light lies towards (0,1,1), of length sqrt(2), so N.L is
  // 1/sqrt(2), about 0.707.
  const double ndl = std::sqrt(0.5);
  // Red is 100 from the ambient light plus 255 * 0.6 * 0.707 = 108.2, together 208.2; green is 50
  // + 108.2 = 158.2; blue is 25, as the directional light has none.
  const double want[3] = {200 * 0.5 + 255 * 0.6 * ndl, 100 * 0.5 + 255 * 0.6 * ndl, 50 * 0.5};
  // The pixel in row 4, column 4, well away from the quad's edges.
  const UCHAR *c = &px[(4 * 8 + 4) * 4];
  // The tolerance of 2 absorbs the rounding to bytes.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], want[i] > 255 ? 255 : want[i], 2.0) << i;
  // The renderer's lights are reset while the context is still current; it is then released before
  // it is destroyed and px goes out of scope.
  g_renderer.ResetLights(dev);
  gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  gl->OSMesaDestroyContext(osm);
}

// The rows stand on both sides of the limit: 699 is the last version that loses its index, 700 the
// first that keeps it.
TEST_F(OgLight, OldRestoredLightForgetsItsIndex) {
  struct Row {
    int version;
    KWO_LONG want;
  } rows[] = {{690, -1}, {699, -1}, {700, 5}, {920, 5}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.version);
    // A new light per row, given index 5, so that a -1 can only come from the draw.
    KWO_HVID l = make("KWOgrLight");
    set(l, {{"LIGHT_INDEX", KWO_GettmpLong(5)}});
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(l);
    *og::i16(hv, "KWOGRLIGHTVERSION") = static_cast<KWO_INT>(r.version);
    // Imitates a light that RESTORE has just brought back. The first draw does the version's
    // adjustments and clears the flag.
    hv->flags |= KWO_HV_RESTORED;
    KWO_HEAPVAR *d = dest();
    draw(l, d);
    EXPECT_FALSE(hv->flags & KWO_HV_RESTORED);
    EXPECT_EQ(*og::lng(hv, "LIGHT_INDEX"), r.want);
  }
}

}  // namespace
