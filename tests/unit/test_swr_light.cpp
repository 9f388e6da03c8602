// Lights and material of the software renderer: the light slots drive
// OpenGL's fixed-function lights, checked on the pixels of a flat-shaded
// quad against the lighting equation computed by NumPy; the lighting switch,
// the lighting mode, the eight-light limit and the colour-index emulation.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kwo/devservices.h"
#include "kwo/ds_services.h"
#include "kwo_test_oracle.h"
#include "swrender/kwo_gl.h"
#include "swrender/swr.h"
#include "swrender/swr_light.h"

namespace {

// One light in plain numbers, read by two sides: make() passes it to the renderer's table, and
// oracle_script() prints it for NumPy. Kind 0 uses just intensity and color on the script's side.
struct LightSpec {
  int kind;  // 0 ambient, 1 positional, 2 directional, 3 spot
  float intensity;
  uint32_t color;  // red in the lowest byte
  // Constant, linear and quadratic factors of 1 / (kc + kl*d + kq*d*d); {1, 0, 0} means no
  // falloff.
  float att[3];
  // For kind 2 this is the direction towards the light, not the way it shines: (0, 0, 1) hits the
  // front of the quad head-on. For kinds 1 and 3 it is a position.
  double loc[3];
  float dir[3];
  // cone is the full opening angle in degrees, so 60 becomes a cutoff of 30; focus is the exponent
  // on the cosine between the spot axis and the ray.
  float cone, focus;
};

LightSpec ambient(float intensity, uint32_t color) { return {0, intensity, color, {1, 0, 0}, {}, {}, 0, 0}; }
LightSpec directional(double x, double y, double z, uint32_t color = 0xFFFFFF, float intensity = 1) {
  return {2, intensity, color, {1, 0, 0}, {x, y, z}, {}, 0, 0};
}
LightSpec positional(double z, float kc, float kl, float kq) {
  return {1, 1.0f, 0xFFFFFF, {kc, kl, kq}, {0, 0, z}, {}, 0, 0};
}
// The quad's corners lie at (±1, ±1, 0), so seen from a spot at z = 2 they are about 35.3 degrees
// off the axis. A cone of 90 (half 45) therefore lights them, and a cone of 60 (half 30) leaves
// them dark.
LightSpec spot(double z, float dz, float cone, float focus) {
  return {3, 1.0f, 0xFFFFFF, {1, 0, 0}, {0, 0, z}, {0, 0, dz}, cone, focus};
}

// One scene: material, lights, mode and matrix, together with the switches given to SetLighting.
// The expected values are computed from the same fields, so a field added here must reach both
// oracle_script() and the pixel test.
struct Case {
  const char *name;
  std::vector<LightSpec> lights;
  uint32_t ambient, diffuse, specular, emission;  // material, packed like the slots take them
  float shininess;
  // Signed and 64 bits wide so that -1 stays outside the range of packed colours; 0 is a real
  // bottom colour, black.
  int64_t bottom;  // bottom colour, -1 none
  int mode;        // lighting mode: 0 two-sided, 1 one-sided, 2 off
  int back;        // the quad faces away from the viewer
  int even;        // SetLighting's evenWithoutLights
  int managed;     // the renderer transforms the lights (flag 0x4000) with mv
  double mv[16];
};

constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Rotations in the matrix manager's element order (points as rows).
constexpr double kRotX180[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
const double kC60 = 0.5, kS60 = std::sqrt(3.0) / 2;
const double kRotX60[16] = {1, 0, 0, 0, 0, kC60, kS60, 0, 0, -kS60, kC60, 0, 0, 0, 0, 1};

// Passing a matrix is what makes a case managed; without one the flag is 0 and mv is the identity.
// A matrix passed here must have 16 doubles, because sizeof c.mv bytes are copied.
Case mk(const char *name, std::vector<LightSpec> lights, uint32_t amb, uint32_t dif, uint32_t spec, uint32_t emis,
        float shin, int64_t bottom = -1, int mode = 0, int back = 0, int even = 1, const double *mv = nullptr) {
  Case c{name, std::move(lights), amb, dif, spec, emis, shin, bottom, mode, back, even, mv ? 1 : 0, {}};
  std::memcpy(c.mv, mv ? mv : kIdentity, sizeof c.mv);
  return c;
}

const uint32_t kGrey = 0x333333, kLight = 0xCCCCCC, kNone = 0;
// Three different values, so that swapped channels show up when lighting is off and the quad takes
// the context's colour.
const uint32_t kContextColor[3] = {10, 200, 30};

// Built once and shared by the script and the pixel test. The result file carries no case names,
// so both must walk the list in the same order.
std::vector<Case> &cases() {
  static std::vector<Case> list = [] {
    // Eight black lights fill the limit and a white one follows. If the ninth counted, the quad
    // would be white; the expected pixel is black, since the list has lights but no ambient one.
    std::vector<LightSpec> nine(8, directional(0, 0, 1, 0x000000));
    nine.push_back(directional(0, 0, 1));
    return std::vector<Case>{
        mk("no lights: white model ambient", {}, 0x4080C0, kLight, kNone, kNone, 0),
        mk("no lights, not even without: context colour", {}, 0x4080C0, kLight, kNone, kNone, 0, -1, 0, 0, 0),
        mk("ambient only", {ambient(0.5f, 0x3264C8)}, 0xFFFFFF, kLight, kNone, kNone, 0),
        mk("last ambient wins", {ambient(1, 0x0000FF), ambient(1, 0x00FF00)}, 0xFFFFFF, kLight, kNone, kNone, 0),
        mk("directional head-on", {directional(0, 0, 1)}, kGrey, kLight, kNone, kNone, 0),
        mk("directional oblique", {directional(1, 1, 1, 0x30A0FF, 0.8f)}, kGrey, kLight, kNone, kNone, 0),
        mk("directional with ambient", {ambient(0.4f, 0xFFFFFF), directional(0, 1, 1)}, 0x808080, 0x80C0FF,
           kNone, kNone, 0),
        mk("specular and shininess", {directional(0, 1, 2)}, kNone, 0x404040, 0xFFFFFF, kNone, 10),
        mk("emission", {directional(0, 0, 1, 0x000000)}, kNone, kLight, kNone, 0x204060, 0),
        mk("positional with attenuation", {positional(2, 1.0f, 0.2f, 0.1f)}, kGrey, 0xFFFFFF, kNone, kNone, 0),
        mk("positional behind the quad", {positional(-2, 1, 0, 0)}, kGrey, 0xFFFFFF, kNone, kNone, 0),
        mk("spot inside the half cone", {spot(2, -1, 90, 2)}, kNone, 0xFFFFFF, kNone, kNone, 0),
        mk("spot outside the half cone", {spot(2, -1, 60, 0)}, kNone, 0xFFFFFF, kNone, kNone, 0),
        mk("ninth light ignored", nine, 0xFFFFFF, 0xFFFFFF, kNone, kNone, 0),
        mk("two-sided back face", {directional(0, 0, 1)}, kNone, 0xFFFFFF, kNone, kNone, 0, -1, 0, 1),
        mk("two-sided back face, bottom colour", {directional(0, 0, 1)}, kNone, 0xFFFFFF, kNone, kNone, 0,
           0x2080FF, 0, 1),
        mk("one-sided back face", {ambient(0.5f, 0xFFFFFF), directional(0, 0, 1)}, 0xFFFFFF, 0xFFFFFF, kNone,
           kNone, 0, 0x2080FF, 1, 1),
        mk("lighting mode 2: off", {directional(0, 0, 1)}, kNone, 0xFFFFFF, kNone, kNone, 0, -1, 2),
        mk("managed: directional turned", {directional(0, 0, 1)}, kNone, 0xFFFFFF, kNone, kNone, 0, -1, 0, 0, 1,
           kRotX60),
        mk("managed: spot turned round", {spot(-2, 1, 90, 1)}, kNone, 0xFFFFFF, kNone, kNone, 0, -1, 0, 0, 1,
           kRotX180),
    };
  }();
  return list;
}

// The lighting equation of fixed-function OpenGL (infinite viewer), written
// from the cases' numbers; one line of expected red, green, blue per case.
std::string oracle_script() {
  std::ostringstream s;
  // 17 significant digits carry a double through text and back unchanged, so NumPy works with the
  // same matrix elements and the same float values as the renderer, for instance 0.8f and not 0.8.
  s.precision(17);
  s << "import sys, numpy as np\ncases = [\n";
  for (const Case &c : cases()) {
    s << " dict(lights=[";
    for (const LightSpec &l : c.lights)
      s << "dict(kind=" << l.kind << ",i=" << l.intensity << ",col=" << l.color << ",att=[" << l.att[0] << ","
        << l.att[1] << "," << l.att[2] << "],loc=[" << l.loc[0] << "," << l.loc[1] << "," << l.loc[2]
        << "],dir=[" << l.dir[0] << "," << l.dir[1] << "," << l.dir[2] << "],cone=" << l.cone
        << ",focus=" << l.focus << "),";
    s << "], amb=" << c.ambient << ", dif=" << c.diffuse << ", spec=" << c.specular << ", emis=" << c.emission
      << ", shin=" << c.shininess << ", bottom=" << c.bottom << ", mode=" << c.mode << ", back=" << c.back
      << ", even=" << c.even << ", managed=" << c.managed << ", mv=[";
    for (double v : c.mv) s << v << ",";
    s << "]),\n";
  }
  s << "]\nctxcol = np.array([" << kContextColor[0] << "," << kContextColor[1] << "," << kContextColor[2]
    << "], float)\n";
  // OpenGL lights vertices, not pixels, so the script evaluates one corner. Positional with
  // attenuation, as an example: the light at z = 2 is sqrt(6) = 2.449 from the corner, the
  // attenuation is 1 / (1 + 0.490 + 0.6) = 0.478, the cosine 2 / 2.449 = 0.816, and the result
  // about 99.6. For the rotations used here, inv(M) @ dir is the same as dir @ M, so spot axes
  // turn along with positions.
  s << R"PY(
def rgb(word):
    return np.array([(word >> (8 * k)) & 255 for k in range(3)], float) / 255.0

out = []
for c in cases:
    lights = c['lights'][:8]
    lit = c['mode'] != 2 and (len(c['lights']) > 0 or c['even'])
    if not lit:
        out.append(ctxcol)
        continue
    M = np.array(c['mv'], float).reshape(4, 4) if c['managed'] else np.eye(4)
    n = np.array([0.0, 0.0, -1.0 if c['back'] else 1.0])
    amb, dif = rgb(c['amb']), rgb(c['dif'])
    if c['back'] and c['mode'] == 0:
        n = -n
        if c['bottom'] >= 0:
            amb = dif = rgb(c['bottom'])
    spec, emis = rgb(c['spec']), rgb(c['emis'])
    model_amb = np.ones(3) if not lights else np.zeros(3)
    for l in lights:
        if l['kind'] == 0:
            model_amb = rgb(l['col']) * l['i']
    colour = emis + amb * model_amb
    v = np.array([1.0, 1.0, 0.0])  # a corner: every corner sees the same light
    for l in lights:
        if l['kind'] == 0:
            continue
        col = rgb(l['col']) * l['i']
        p = np.append(np.array(l['loc'], float), 0.0 if l['kind'] == 2 else 1.0) @ M
        if p[3] == 0:
            L, att = p[:3] / np.linalg.norm(p[:3]), 1.0
        else:
            d = p[:3] - v
            dist = np.linalg.norm(d)
            L = d / dist
            kc, kl, kq = l['att']
            att = 1.0 / (kc + kl * dist + kq * dist * dist)
        s = 1.0
        if l['kind'] == 3:
            D = np.linalg.inv(M)[:3, :3] @ np.array(l['dir'], float)
            cosang = np.dot(-L, D / np.linalg.norm(D))
            cutoff = np.radians(l['cone'] / 2.0)
            s = 0.0 if cosang < np.cos(cutoff) else cosang ** l['focus']
        ndl = max(np.dot(n, L), 0.0)
        term = dif * col * ndl
        if ndl > 0:
            h = L + np.array([0.0, 0.0, 1.0])
            h /= np.linalg.norm(h)
            term = term + spec * col * max(np.dot(n, h), 0.0) ** c['shin']
        colour = colour + att * s * term
    out.append(np.clip(colour, 0.0, 1.0) * 255.0)
with open(sys.argv[1] + '/expected.txt', 'w') as f:
    for o in out:
        f.write('%.6f %.6f %.6f\n' % tuple(o))
)PY";
  return s.str();
}

constexpr int kSize = 16;

// Holds a renderer table with the light entries installed, a context made from it and an OSMesa
// context that draws into px. The expected colours are computed once for the suite, and the GL
// state is set up afresh for each test.
class SwrLights : public kwo_test::PythonOracle {
 protected:
  // Runs once before the first test of the suite, so the script has written expected.txt by the
  // time the pixel test reads it.
  static void SetUpTestSuite() { run_oracle(oracle_script().c_str()); }

  void SetUp() override {
    PythonOracle::SetUp();
    gl = kwo_gl_mesa();
    ASSERT_NE(gl, nullptr);
    std::memset(&table, 0, sizeof table);
    // The default table must be copied before the light entries are installed, because a later
    // copy would overwrite them. The context is then created through the finished table.
    ASSERT_EQ(KWO_DS_CopyDefaultTable(&table), &table);
    swr_install_lights(&table);
    ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
    ASSERT_NE(ctx, nullptr);
    osm = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
    ASSERT_NE(osm, nullptr);
    px.assign(kSize * kSize * 4, 0);
    // OSMesa draws straight into px, so the vector must not be resized or reallocated while this
    // context is current.
    ASSERT_TRUE(gl->OSMesaMakeCurrent(osm, px.data(), GL_UNSIGNED_BYTE, kSize, kSize));
    gl->Viewport(0, 0, kSize, kSize);
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadIdentity();
    // The quad from -1 to 1 fills the whole 16 x 16 picture, and with an identity modelview the
    // light positions are eye coordinates as they stand. Flat shading takes the colour of one
    // vertex, which is enough because the corners are lit alike. Culling stays off so that the
    // quad facing away is still drawn.
    gl->Ortho(-1, 1, -1, 1, -10, 10);
    gl->MatrixMode(GL_MODELVIEW);
    gl->LoadIdentity();
    gl->ShadeModel(GL_FLAT);
    gl->Disable(GL_DEPTH_TEST);
    gl->Disable(GL_CULL_FACE);
    set_mode(0);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so either context may still
    // be null here. The OSMesa context is released from the thread before it is destroyed.
    if (osm) {
      gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
      gl->OSMesaDestroyContext(osm);
    }
    if (ctx) table.DestroyContext(ctx, MSG_LONGJMP, nullptr);
    PythonOracle::TearDown();
  }

  // Element 0 selects the kind of setting, 0 being the lighting mode, and element 1 carries the
  // mode. The value becomes visible in OpenGL's switches once SetLighting has run, so callers set
  // the mode first.
  void set_mode(int mode) {
    const int32_t setting[3] = {0, mode, 0};
    table.SetMaterial(ctx, setting);
  }

  // Turns a spec into a light of the renderer; the caller releases it with DestroyLight. The specs
  // carry no alpha, so the top byte is set to 255. Kinds other than 0, 1 and 2 become spots.
  void *make(const LightSpec &l) {
    const uint32_t color = l.color | 0xFF000000u;
    switch (l.kind) {
      case 0:
        return table.CreateAmbientLight(ctx, l.intensity, color, MSG_LONGJMP, nullptr);
      case 1:
        return table.CreatePointLight(ctx, l.intensity, l.att, color, l.loc, -1, MSG_LONGJMP, nullptr);
      case 2:
        return table.CreateDirectedLight(ctx, l.intensity, l.att, color, l.loc, -1, MSG_LONGJMP, nullptr);
      default:
        return table.CreateSpotLight(ctx, l.intensity, l.att, color, l.loc, l.dir, l.cone, l.focus, -1, MSG_LONGJMP,
                                     nullptr);
    }
  }

  // Unpacks with red in the lowest byte: 0x4080C0 gives red 192, green 128 and blue 64, each
  // divided by 255. The function is static and so takes gl as a parameter.
  static void material(const KwoGL *gl, GLenum face, GLenum what, uint32_t packed) {
    const GLfloat v[4] = {(packed & 0xFF) / 255.0f, (packed >> 8 & 0xFF) / 255.0f, (packed >> 16 & 0xFF) / 255.0f,
                          1.0f};
    gl->Materialfv(face, what, v);
  }

  // What the polygon drawer does with the context's material before it draws.
  void apply_context_material() {
    material(gl, GL_FRONT_AND_BACK, GL_AMBIENT, ctx->ambient);
    material(gl, GL_FRONT_AND_BACK, GL_DIFFUSE, ctx->diffuse);
    material(gl, GL_FRONT_AND_BACK, GL_SPECULAR, ctx->specular);
    material(gl, GL_FRONT_AND_BACK, GL_EMISSION, ctx->emission);
    gl->Materialf(GL_FRONT_AND_BACK, GL_SHININESS, ctx->shininess);
    // This must follow the front-and-back calls, which would otherwise overwrite the back colours.
    // Only ambient and diffuse are replaced; the back keeps the common specular, emission and
    // shininess, as the script assumes.
    if (ctx->flags & KWO_DS_BOTTOMCOLOR) {
      material(gl, GL_BACK, GL_AMBIENT, ctx->bottomColor);
      material(gl, GL_BACK, GL_DIFFUSE, ctx->bottomColor);
    }
  }

  // For the back view both the normal and the vertex order are reversed. Two-sided lighting turns
  // the normal of such a face round again, so a light at +z reaches it; one-sided lighting does
  // not, and just the ambient part remains. The closing Finish makes px complete before it is
  // read.
  void quad(bool back) {
    gl->Begin(GL_QUADS);
    gl->Normal3f(0, 0, back ? -1.0f : 1.0f);
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
      const int i = back ? 3 - k : k;  // clockwise: seen from behind
      gl->Vertex3f(xs[i], ys[i], 0);
    }
    gl->End();
    gl->Finish();
  }

  // Pixel (8, 8) of the 16 x 16 picture: (8 * 16 + 8) * 4 = byte 544, where its red begins.
  const UCHAR *centre() const { return &px[(kSize / 2 * kSize + kSize / 2) * 4]; }

  const KwoGL *gl = nullptr;
  DIST table;
  KWO_DS_CONTEXT *ctx = nullptr;
  OSMesaContext osm = nullptr;
  std::vector<UCHAR> px;
};

TEST_F(SwrLights, QuadPixelsFollowTheLightingEquation) {
  std::istringstream expected(std::string(reinterpret_cast<const char *>(slurp("expected.txt").data()),
                                          slurp("expected.txt").size()));
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    double want[3];
    // The lines are matched to the cases by position alone, so a missing or malformed line ends
    // the test here instead of comparing a case with another one's colour.
    ASSERT_TRUE(expected >> want[0] >> want[1] >> want[2]);
    table.SetAmbient(ctx, c.ambient, 1);
    table.SetDiffuse(ctx, c.diffuse, 1);
    table.SetSpecular(ctx, c.specular, 1);
    table.SetEmission(ctx, c.emission, 1);
    table.SetShininess(ctx, c.shininess);
    // The last argument says whether there is a bottom colour at all; the 0 passed in place of -1
    // is then a filler. apply_context_material() reads the context, so it has to come after all
    // these setters.
    table.SetBottomColor(ctx, c.bottom < 0 ? 0 : static_cast<uint32_t>(c.bottom), c.bottom >= 0);
    for (int i = 0; i < 3; ++i) ctx->color[i] = static_cast<UCHAR>(kContextColor[i]);
    ctx->alpha = 1.0f;
    apply_context_material();
    KWO_MMSetMode(ctx->matrixManager, KWO_MM_MODELVIEW);
    KWO_MMLoadIdentity(ctx->matrixManager);
    // The matrix is loaded for every case, but it is the identity unless the case is managed.
    // Matrix and flag must be in place before the lights are drawn, as the renderer is to
    // transform them with it.
    KWO_MMMultCurrent(ctx->matrixManager, c.mv);
    if (c.managed) ctx->flags |= KWO_DS_MMMODELVIEW;
    else ctx->flags &= ~KWO_DS_MMMODELVIEW;
    set_mode(c.mode);

    table.ResetLights(ctx);
    std::vector<void *> made;
    for (const LightSpec &l : c.lights) {
      made.push_back(make(l));
      ASSERT_NE(made.back(), nullptr);
      table.DrawLight(ctx, made.back(), MSG_LONGJMP, nullptr);
    }
    // Ambient lights count too: the case with one ambient and one directional light expects 2.
    // Nine lights give 8.
    EXPECT_EQ(swr_lighting_state().lights_in_use, static_cast<int32_t>(c.lights.size() < 8 ? c.lights.size() : 8));
    table.SetLighting(ctx, 1, c.even);
    // The same rule as in the script: mode 2 wins over everything, and with no lights the
    // evenWithoutLights argument decides. With lights present that argument makes no difference.
    const bool lit = c.mode != 2 && (!c.lights.empty() || c.even);
    EXPECT_EQ((ctx->flags & KWO_DS_LIGHTING) != 0, lit);
    EXPECT_EQ(gl->IsEnabled(GL_LIGHTING) == GL_TRUE, lit);
    quad(c.back);
    // Two steps of 255 allow for rounding to bytes and for the library's own arithmetic; an
    // expected 127.5 can come out as 127 or 128.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre()[i], want[i], 2.0) << "channel " << i;
    for (void *l : made) table.DestroyLight(ctx, l, MSG_LONGJMP, nullptr);
  }
  ctx->flags &= ~KWO_DS_MMMODELVIEW;
}

// Nine lights are drawn so that the limit has been reached before the reset. The second
// ResetLights has to clear the count, disable all eight OpenGL lights and bring the white model
// ambient back.
TEST_F(SwrLights, ResetSwitchesEveryLightOffAndTheModelAmbientWhite) {
  table.ResetLights(ctx);
  std::vector<void *> made;
  for (int i = 0; i < 9; ++i) {
    made.push_back(make(directional(0, 0, 1)));
    table.DrawLight(ctx, made.back(), MSG_LONGJMP, nullptr);
  }
  EXPECT_EQ(swr_lighting_state().lights_in_use, 8);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(gl->IsEnabled(GL_LIGHT0 + i)) << i;
  GLfloat model[4];
  gl->GetFloatv(GL_LIGHT_MODEL_AMBIENT, model);
  EXPECT_EQ(model[0], 0.0f);  // the first light drawn makes it black
  table.ResetLights(ctx);
  EXPECT_EQ(swr_lighting_state().lights_in_use, 0);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(gl->IsEnabled(GL_LIGHT0 + i)) << i;
  gl->GetFloatv(GL_LIGHT_MODEL_AMBIENT, model);
  for (GLfloat v : model) EXPECT_EQ(v, 1.0f);
  for (void *l : made) table.DestroyLight(ctx, l, MSG_LONGJMP, nullptr);
}

// Lights take OpenGL's slots in the order they are drawn after a reset: the spot is GL_LIGHT0, the
// positional light GL_LIGHT1, the directional one GL_LIGHT2. Drawing them in another order would
// break the queries below.
TEST_F(SwrLights, LightGoesIntoTheSlotsAsTheCacheSays) {
  void *s = make(spot(3, -1, 60, 7));
  table.ResetLights(ctx);
  table.DrawLight(ctx, s, MSG_LONGJMP, nullptr);
  GLfloat v[4];
  gl->GetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, v);
  // Half the cone of 60: OpenGL measures the cutoff from the axis to the edge.
  EXPECT_FLOAT_EQ(v[0], 30.0f);
  gl->GetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, v);
  EXPECT_FLOAT_EQ(v[0], 7.0f);
  gl->GetLightfv(GL_LIGHT0, GL_POSITION, v);
  EXPECT_FLOAT_EQ(v[2], 3.0f);
  // The fourth component tells the two sorts of light apart: 1 is a position, 0, as for the
  // directional light further down, a direction.
  EXPECT_FLOAT_EQ(v[3], 1.0f);
  void *p = make(positional(2, 0.5f, 0.25f, 0.125f));
  table.DrawLight(ctx, p, MSG_LONGJMP, nullptr);
  gl->GetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, v);
  // 180 is OpenGL's special cutoff for a light that shines in all directions.
  EXPECT_FLOAT_EQ(v[0], 180.0f);
  const GLenum att[3] = {GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION};
  const float want[3] = {0.5f, 0.25f, 0.125f};
  for (int k = 0; k < 3; ++k) {
    gl->GetLightfv(GL_LIGHT1, att[k], v);
    EXPECT_FLOAT_EQ(v[0], want[k]);
  }
  void *d = make(directional(1, 2, 3, 0x804020, 0.5f));
  table.DrawLight(ctx, d, MSG_LONGJMP, nullptr);
  gl->GetLightfv(GL_LIGHT2, GL_POSITION, v);
  EXPECT_FLOAT_EQ(v[3], 0.0f);
  gl->GetLightfv(GL_LIGHT2, GL_DIFFUSE, v);
  EXPECT_NEAR(v[0], 0x20 / 255.0 * 0.5, 1e-6);  // red is the lowest byte
  EXPECT_NEAR(v[1], 0x40 / 255.0 * 0.5, 1e-6);
  EXPECT_NEAR(v[2], 0x80 / 255.0 * 0.5, 1e-6);
  gl->GetLightfv(GL_LIGHT2, GL_SPECULAR, v);
  EXPECT_NEAR(v[2], 0x80 / 255.0 * 0.5, 1e-6);
  for (void *l : {s, p, d}) table.DestroyLight(ctx, l, MSG_LONGJMP, nullptr);
}

TEST_F(SwrLights, MaterialSettingsAndTheirState) {
  // Kind 0 sets the lighting mode; two-sided unless it is 1.
  for (int mode : {0, 1}) {
    set_mode(mode);
    // Element 0 asks for a kind and the other two receive the answer. -5 is no lighting mode, so
    // an answer that was not written would be noticed.
    int32_t got[3] = {0, -5, -5};
    table.GetLightingState(ctx, got);
    EXPECT_EQ(got[1], mode);
    table.ResetLights(ctx);
    // The two-side switch is read after ResetLights and SetLighting, so the test holds whichever
    // of the calls sends the mode to OpenGL.
    table.SetLighting(ctx, 1, 1);
    GLint two = -1;
    gl->GetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two);
    EXPECT_EQ(two, mode != 1 ? 1 : 0);
  }
  // Kind 1 keeps the colour-index material; other kinds change nothing.
  const int32_t index_material[3] = {1, 17, 42};
  table.SetMaterial(ctx, index_material);
  const int32_t other[3] = {5, 99, 99};
  table.SetMaterial(ctx, other);
  int32_t got[3] = {1, 0, 0};
  table.GetLightingState(ctx, got);
  EXPECT_EQ(got[1], 17);
  EXPECT_EQ(got[2], 42);
  got[0] = 0;
  table.GetLightingState(ctx, got);
  // The mode is still 1 from the last pass of the loop: setting kind 1 or an unknown kind has not
  // disturbed it.
  EXPECT_EQ(got[1], 1);
}

TEST_F(SwrLights, LightingOffSendsTheContextColourWithItsAlpha) {
  ctx->color[0] = 200, ctx->color[1] = 100, ctx->color[2] = 50;
  ctx->alpha = 0.5f;
  table.ResetLights(ctx);
  table.SetLighting(ctx, 0, 1);
  GLfloat c[4];
  gl->GetFloatv(GL_CURRENT_COLOR, c);
  EXPECT_NEAR(c[0] * 255, 200, 0.01);
  EXPECT_NEAR(c[2] * 255, 50, 0.01);
  EXPECT_NEAR(c[3] * 255, 128, 0.01);  // integer part of 0.5 * 255 + 0.5
  // Not-a-number has no usable byte value; the renderer is expected to send alpha 0 for it.
  ctx->alpha = std::nanf("");
  table.SetLighting(ctx, 0, 1);
  gl->GetFloatv(GL_CURRENT_COLOR, c);
  EXPECT_EQ(c[3], 0.0f);
}

TEST_F(SwrLights, IndexedContextsShowTheirColourTableInRgb) {
  ctx->colorModel = 1;
  UCHAR *lut = nullptr;
  int32_t n = 0;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, nullptr, MSG_LONGJMP, nullptr);
  ASSERT_NE(lut, nullptr);
  // The indexes used below go up to 200. The table is planar, with n reds first, then n greens,
  // then n blues, so index 100 has its green at n + 100 and its blue at 2 * n + 100.
  ASSERT_GT(n, 200);
  // No lights: evenWithoutLights does not count in indexed colour.
  table.ResetLights(ctx);
  ctx->color[0] = 100;
  table.SetLighting(ctx, 1, 1);
  EXPECT_FALSE(ctx->flags & KWO_DS_LIGHTING);
  quad(false);
  EXPECT_NEAR(centre()[0], lut[100], 1);
  EXPECT_NEAR(centre()[1], lut[n + 100], 1);
  EXPECT_NEAR(centre()[2], lut[2 * n + 100], 1);

  // The material indexes become the table's colours under an ambient light.
  void *a = make(ambient(1, 0xFFFFFF));
  // Element 1 is the ambient index and element 2 the diffuse one. Under a white ambient light of
  // intensity 1 the diffuse part adds nothing, so the pixel shows entry 50 alone.
  const int32_t index_material[3] = {1, 50, 200};
  table.SetMaterial(ctx, index_material);
  table.ResetLights(ctx);
  table.DrawLight(ctx, a, MSG_LONGJMP, nullptr);
  table.SetLighting(ctx, 1, 0);
  ASSERT_TRUE(ctx->flags & KWO_DS_LIGHTING);
  quad(false);
  EXPECT_NEAR(centre()[0], lut[50], 2);

  // An index map lets through only indexes below its count: the colour is
  // left as it was, the material falls back to black ambient, white diffuse.
  int32_t map[4] = {0, 1, 2, 3};
  ctx->colorIndexMap = map;
  ctx->nColors = 4;
  // Both 50 and 200 are beyond the map's four entries. The directional light joins the ambient
  // one, as there is no reset in between: black ambient adds 0, white diffuse head-on adds 255.
  table.SetMaterial(ctx, index_material);
  void *d = make(directional(0, 0, 1));
  table.DrawLight(ctx, d, MSG_LONGJMP, nullptr);
  table.SetLighting(ctx, 1, 0);
  quad(false);
  EXPECT_NEAR(centre()[0], 255, 2);
  table.SetLighting(ctx, 0, 0);
  // A recognisable current colour is planted in OpenGL. Index 10 is not below 4, so SetLighting
  // must leave 1, 2, 3 in place.
  gl->Color3ub(1, 2, 3);
  ctx->color[0] = 10;
  table.SetLighting(ctx, 0, 0);
  GLfloat c[4];
  gl->GetFloatv(GL_CURRENT_COLOR, c);
  EXPECT_NEAR(c[0] * 255, 1, 0.01);
  EXPECT_NEAR(c[2] * 255, 3, 0.01);
  // An index the map lets through shows the four-entry table's colour.
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, nullptr, MSG_LONGJMP, nullptr);
  // The table was fetched again because the earlier lut and n described the context before it had
  // a map; the offsets below depend on the new n.
  ASSERT_EQ(n, 4);
  ctx->color[0] = 2;
  table.SetLighting(ctx, 0, 0);
  gl->GetFloatv(GL_CURRENT_COLOR, c);
  EXPECT_NEAR(c[0] * 255, lut[2], 0.01);
  EXPECT_NEAR(c[1] * 255, lut[n + 2], 0.01);
  // map is a local array and the context lives on until TearDown, so the pointer must be taken out
  // before this test returns.
  ctx->colorIndexMap = nullptr;
  ctx->nColors = 0;
  ctx->colorModel = 0;
  const int32_t reset[3] = {1, 0, 0};
  table.SetMaterial(ctx, reset);
  for (void *l : {a, d}) table.DestroyLight(ctx, l, MSG_LONGJMP, nullptr);
}

// Mode 2 overrides both a drawn light and evenWithoutLights. Going back to mode 0 needs a new
// SetLighting call, but the light drawn earlier need not be drawn again.
TEST_F(SwrLights, LightingModeTwoKeepsLightingOff) {
  void *d = make(directional(0, 0, 1));
  set_mode(2);
  table.ResetLights(ctx);
  table.DrawLight(ctx, d, MSG_LONGJMP, nullptr);
  table.SetLighting(ctx, 1, 1);
  EXPECT_FALSE(gl->IsEnabled(GL_LIGHTING));
  EXPECT_FALSE(ctx->flags & KWO_DS_LIGHTING);
  set_mode(0);
  table.SetLighting(ctx, 1, 1);
  EXPECT_TRUE(gl->IsEnabled(GL_LIGHTING));
  table.DestroyLight(ctx, d, MSG_LONGJMP, nullptr);
}

// The context exists before the first count, so the difference covers the lights alone: one
// allocation for each of the four kinds, all returned. Destroying a null light is allowed and must
// leave the counters as they are.
TEST_F(SwrLights, EveryLightCacheIsFreed) {
  KWO_MEM_COUNTERS before, after;
  KWO_MemGetCounters(&before);
  for (const LightSpec &l : {ambient(1, 0), positional(1, 1, 0, 0), directional(0, 0, 1), spot(1, -1, 30, 0)})
    table.DestroyLight(ctx, make(l), MSG_LONGJMP, nullptr);
  table.DestroyLight(ctx, nullptr, MSG_LONGJMP, nullptr);
  KWO_MemGetCounters(&after);
  EXPECT_EQ(after.in_use, before.in_use);
  EXPECT_EQ(after.num_alloc - before.num_alloc, 4u);
}

}  // namespace
