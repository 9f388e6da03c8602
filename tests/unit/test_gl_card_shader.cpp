// GLSL programs on the off-screen context through the shader slots: the log
// of a compile error and of a link error, uniforms of every size rule (a
// wrong size names the variable and sends nothing), samplers on the next
// texture unit, per-vertex attributes with wrap-around and identity
// defaults, the no-program flag, and the filter-chain handle array.
#include <string>

#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/og_graphic.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "test_gl_card.h"

namespace {

using gl_card_test::Card;

// Passes vertices through the fixed-function transform and nothing more, so a test built on it
// depends on its fragment program alone.
const char *const kVS = "void main() { gl_Position = ftransform(); }";

// Adds to the card fixture the steps the tests share: build a program, activate it, send uniforms,
// draw a quad and read a pixel. The order matters, because GL uniforms go to the program in use,
// so set follows activate.
class Shaders : public Card {
 protected:
  // Ids of the heap variables made by value(). They are deleted after the test body, so a test can
  // pass an id on without freeing it.
  std::vector<KWO_HVID> heap;
  void TearDown() override {
    for (KWO_HVID id : heap) KWO_HeapVarDelete(id, nullptr, 0);
    Card::TearDown();
  }
  // Returns the shader record even when no program could be built, so tests look at sh->program
  // for success and still destroy the record. The force argument goes into force_filter.
  KwoGLShader *build(const char *vs, const char *fs, std::string *log = nullptr, int force = 0) {
    KWO_DS_SHADER_PROGRAM p{};
    p.vertex_program = vs;
    p.fragment_program = fs;
    p.output_type = 1;
    p.force_filter = force;
    auto *sh = static_cast<KwoGLShader *>(gl_card_create_shader(ctx, &p, MSG_RET, nullptr));
    // The log is copied out before its buffer is freed, and a null log reads as an empty string.
    if (log) *log = p.log ? p.log : "";
    if (p.log) KWO_MemFree(p.log);
    return sh;
  }
  // With the default count of 0 the shader is activated singly; a positive count makes it entry
  // pos of a chain. The result is 1 when a program is in use and 0 when the record has none.
  int activate(KwoGLShader *sh, int32_t pos = 0, int32_t count = 0) {
    KWO_DS_SHADER_ACTIVATE a{0, pos, count};
    return gl_card_activate_shader(ctx, sh, &a, nullptr);
  }
  // A heap FLOAT (or LONG) array of the values, as the uniform list holds it.
  KWO_HVID value(std::initializer_list<double> v, int type = TYP_FLOAT, std::vector<KWO_MEMINT> dims = {}) {
    // Without dims the values form a vector. Given dims must hold at least as many elements as v,
    // since the copy loop below does not check.
    if (dims.empty()) dims = {static_cast<KWO_MEMINT>(v.size())};
    KWO_VARIABLE *tmp = nullptr;
    char *data = KWO_MakeTempArray(TYP_DOUBLE, static_cast<int>(dims.size()), dims.data(), KWO_ARR_INI_ZERO, &tmp);
    size_t i = 0;
    for (double x : v) reinterpret_cast<double *>(data)[i++] = x;
    // Values are written as DOUBLE first and then converted, so one list of literals serves FLOAT
    // and LONG uniforms alike.
    KWO_VARIABLE *conv = KWO_VarTypeConvertErrstate(tmp, type, MSG_LONGJMP, nullptr);
    KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, conv, KWO_HVNEW_MOVE, MSG_LONGJMP);
    heap.push_back(hv->id);
    return hv->id;
  }
  // Success or refusal is not returned here; tests read it from the global error state through
  // last_code and last_text.
  void set(KwoGLShader *sh, const char *name, KWO_HVID id) {
    KWO_STRING s{static_cast<int32_t>(std::strlen(name)), 0, const_cast<char *>(name)};
    gl_card_set_uniform(ctx, sh, &s, &id);
  }
  void quad(float x0, float y0, float x1, float y1) {
    gl->Begin(GL_QUADS);
    gl->Vertex3f(x0, y0, 0);
    gl->Vertex3f(x1, y0, 0);
    gl->Vertex3f(x1, y1, 0);
    gl->Vertex3f(x0, y1, 0);
    gl->End();
  }
  // Alpha is left out, so expected colours have three entries.
  std::vector<int> pixel(int x, int y) {
    const unsigned char *p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  // A code stays until something overwrites it, so tests zero it before the call they want to
  // check.
  int last_code() { return KWO_MessageGlobalErrstate()->code; }
  std::string last_text() { return KWO_MessageGlobalErrstate()->msg; }
};

TEST_F(Shaders, CompileErrorGivesTheVertexLogAndNoProgram) {
  std::string log;
  KwoGLShader *sh = build("void main() { gl_Position = ftransform() }", "void main() { gl_FragColor = vec4(1.0); }", &log);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->program, 0u);
  // The missing semicolon after ftransform() breaks the vertex stage, and its shader object must
  // not be kept either.
  EXPECT_EQ(sh->vertexShader, 0u);
  EXPECT_FALSE(log.empty());
  EXPECT_NE(log.find("error"), std::string::npos) << log;
  EXPECT_EQ(activate(sh), 0);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

TEST_F(Shaders, LinkErrorGivesTheProgramLog) {
  std::string log;
  // both compile; nothing has a main function for the fragment stage
  KwoGLShader *sh = build(kVS, "vec4 shade() { return vec4(1.0); }", &log);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->program, 0u);
  EXPECT_FALSE(log.empty());
  EXPECT_NE(log.find("main"), std::string::npos) << log;
  EXPECT_EQ(activate(sh), 0);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

TEST_F(Shaders, LongLogIsCut) {
  std::string body = "void main() {\n";
  // A different undeclared name in every statement gives the driver many separate errors, enough
  // to overrun the limit on the log.
  for (int i = 0; i < 200; ++i) body += "  gl_Position = undeclared_value_number_" + std::to_string(i) + ";\n";
  body += "}\n";
  std::string log;
  KwoGLShader *sh = build(body.c_str(), "void main() { gl_FragColor = vec4(1.0); }", &log);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->program, 0u);
  // The exact length is compared, so a log that was merely short would fail too.
  EXPECT_EQ(log.size(), 1948u);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

TEST_F(Shaders, NoProgramFlagBuildsNothing) {
  std::string log;
  // Both sources are valid, so the flag alone accounts for the missing program and the empty log.
  KwoGLShader *sh = build(kVS, "void main() { gl_FragColor = vec4(1.0); }", &log, 1);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->program, 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(activate(sh), 0);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

TEST_F(Shaders, UniformSizesAndTheMessageNamingTheVariable) {
  KwoGLShader *sh = build(kVS,
                          "uniform vec4 tint; uniform float weights[4]; uniform mat3 m;\n"
                          "void main() { gl_FragColor = tint * vec4(weights[0], weights[1], weights[2], weights[3])"
                          " + vec4(m[2], 0.0); }");
  ASSERT_NE(sh, nullptr);
  ASSERT_NE(sh->program, 0u);
  // tables: the array under its bare name, no built-ins
  KwoGLShaderVar *w = gl_card_find_uniform(sh, "weights");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->size, 4);
  EXPECT_EQ(gl_card_find_uniform(sh, "weights[0]"), nullptr);
  // rfind with position 0 matches only at the start of the name. ftransform() uses a built-in
  // matrix, which a driver may list among the active uniforms.
  for (int i = 0; i < sh->uniformCount; ++i) EXPECT_NE(std::string(sh->uniforms[i].name).rfind("gl_", 0), 0u);
  ASSERT_EQ(activate(sh), 1);
  set(sh, "tint", value({0.0, 1.0, 0.5, 1.0}));
  set(sh, "weights", value({1, 1, 1, 1}, TYP_LONG));  // converted to FLOAT
  set(sh, "m", value({0, 0, 0, 0, 0, 0, 0, 0, 0}));
  quad(0, 0, W / 2, H);
  // Weights of 1 and a zero matrix leave the tint itself: 0.5 * 255 = 127.5, stored as 128.
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 255, 128}));
  // three weights for four: the value is not sent and the name is given
  KWO_MessageGlobalErrstate()->code = 0;
  set(sh, "weights", value({0, 0, 0}));
  EXPECT_EQ(last_code(), KWO_M_GR2_SHADERUNIFORMDIMS);
  EXPECT_NE(last_text().find("weights"), std::string::npos) << last_text();
  // a mat3 takes nine elements: four are refused, the third column shows
  KWO_MessageGlobalErrstate()->code = 0;
  set(sh, "m", value({1, 1, 1, 1}));
  EXPECT_EQ(last_code(), KWO_M_GR2_SHADERUNIFORMDIMS);
  set(sh, "m", value({0, 0, 0, 0, 0, 0, 1, 0, 0}));
  quad(W / 2, 0, W, H);
  // Elements 6 to 8 are the third column, here (1, 0, 0), which adds red to the tint. Green stays
  // 255 only because the refused zero weights never reached the program.
  EXPECT_EQ(pixel(W - 5, 5), (std::vector<int>{255, 255, 128}));
  // The left half was not drawn again and keeps its first colour.
  EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 255, 128}));
  // a bvec2 takes two integers
  KwoGLShader *b = build(kVS, "uniform bvec2 on; void main() { gl_FragColor = vec4(on.x ? 1.0 : 0.0, on.y ? 1.0 : 0.0, 0.0, 1.0); }");
  ASSERT_NE(b->program, 0u);
  ASSERT_EQ(activate(b), 1);
  KWO_MessageGlobalErrstate()->code = 0;
  set(b, "on", value({1, 0}, TYP_LONG));
  EXPECT_EQ(last_code(), 0);
  quad(0, 0, 8, 8);
  EXPECT_EQ(pixel(3, 3), (std::vector<int>{255, 0, 0}));
  set(b, "on", value({1, 0, 1}, TYP_LONG));
  EXPECT_EQ(last_code(), KWO_M_GR2_SHADERUNIFORMDIMS);
  gl_card_destroy_shader(ctx, b, MSG_RET, nullptr);
  // The other program was made current above, so this one is activated again before more values
  // are sent to it.
  ASSERT_EQ(activate(sh), 1);
  // unknown names are ignored without a message
  KWO_MessageGlobalErrstate()->code = 0;
  set(sh, "nothing", value({1}));
  EXPECT_EQ(last_code(), 0);
  gl_card_deactivate_shader(ctx, sh);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

// SetTexture stand-in: binds the test's texture on the unit asked for.
GLuint g_texture = 0;
// Starts at a value that is no texture unit, so the check fails if the stub is not called.
int32_t g_unit = -1;
// The unit arrives as a GL enum such as GL_TEXTURE1, and 0 means the unit already active. Unit 0
// is made active again afterwards, so later texture calls in the test act on it.
void bind_stub(KWO_DS_CONTEXT *, KWO_DS_TEXTURE *, const void *args) {
  const auto *b = static_cast<const KWO_DS_BIND_ARGS *>(args);
  g_unit = b->texture_unit;
  const KwoGL *gl = kwo_gl_mesa();
  if (b->texture_unit) gl->ActiveTexture(static_cast<GLenum>(b->texture_unit));
  gl->BindTexture(GL_TEXTURE_2D, g_texture);
  if (b->texture_unit) gl->ActiveTexture(GL_TEXTURE0);
}

TEST_F(Shaders, SamplerTakesTheNextTextureUnit) {
  KwoGLShader *sh = build(kVS, "uniform sampler2D pic; void main() { gl_FragColor = texture2D(pic, vec2(0.5)); }");
  ASSERT_NE(sh, nullptr);
  ASSERT_NE(sh->program, 0u);
  gl->GenTextures(1, &g_texture);
  const unsigned char magenta[4] = {255, 0, 255, 255};
  gl->BindTexture(GL_TEXTURE_2D, g_texture);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
  // Unbinding from unit 0 means the magenta can only be sampled through the unit the stub binds.
  gl->BindTexture(GL_TEXTURE_2D, 0);
  auto saved = t->SetTexture;
  t->SetTexture = bind_stub;
  ASSERT_EQ(activate(sh), 1);
  KWO_DS_TEXTURE tex{};
  KWO_STRING name{3, 0, const_cast<char *>("pic")};
  gl_card_set_sampler(ctx, sh, &name, &tex, 0);
  // The first sampler gets unit 1, not 0, and the counter then points at unit 2.
  EXPECT_EQ(g_unit, static_cast<int32_t>(GL_TEXTURE1));
  EXPECT_EQ(sh->nextTextureUnit, 2u);
  quad(0, 0, W, H);
  // The colour shows that the sampler uniform was given the same unit the texture was bound on.
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 255}));
  // activation starts again at unit 1
  ASSERT_EQ(activate(sh), 1);
  EXPECT_EQ(sh->nextTextureUnit, 1u);
  t->SetTexture = saved;
  gl_card_deactivate_shader(ctx, sh);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
  gl->DeleteTextures(1, &g_texture);
}

TEST_F(Shaders, VertexAttributesWrapAndDefault) {
  KwoGLShader *sh = build(
      "attribute vec2 tint; attribute mat3 m; varying vec3 c;\n"
      "void main() { c = vec3(tint, 0.0) + m * vec3(0.0, 0.0, 1.0); gl_Position = ftransform(); }",
      "varying vec3 c; void main() { gl_FragColor = vec4(c, 1.0); }");
  ASSERT_NE(sh, nullptr);
  ASSERT_NE(sh->program, 0u);
  // A mat3 occupies three locations but counts as one attribute here.
  ASSERT_EQ(sh->attribCount, 2);
  ASSERT_EQ(activate(sh), 1);
  ASSERT_TRUE(gl_card_has_attribs(&card));
  // four pairs for eight vertices: the second quad repeats the first's
  KWO_HVID list = 0;
  {
    KWO_VARIABLE *tmp = nullptr;
    // The first dimension is the components of one vertex and the second the vertices. It varies
    // fastest, so f[2 * i] is the first component of pair i.
    const KWO_MEMINT dims[2] = {2, 4};
    auto *f = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &tmp));
    for (int i = 0; i < 4; ++i) f[2 * i] = 1.0f;  // (1, 0) each
    igVariableListStore(&list, "tint", tmp);
  }
  gl_card_bind_attrib_data(&card, list);
  // In immediate mode glVertex takes the attribute values current at that moment, so they must be
  // sent before it.
  auto vertex = [&](int64_t i, float x, float y) {
    gl_card_send_vertex_attribs(&card, i);
    gl->Vertex3f(x, y, 0);
  };
  gl->Begin(GL_QUADS);
  vertex(0, 0, 0), vertex(1, 20, 0), vertex(2, 20, 20), vertex(3, 0, 20);
  // Indices 4 to 7 run past the four stored pairs and wrap to 0 to 3.
  vertex(4, 24, 0), vertex(5, 44, 0), vertex(6, 44, 20), vertex(7, 24, 20);
  gl->End();
  // tint (1, 0) and the unbound mat3 as the identity: (1, 0, 1)
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(pixel(34, 10), (std::vector<int>{255, 0, 255}));
  // without a list every attribute gets its default: (0, 0) + (0, 0, 1)
  gl_card_bind_attrib_data(&card, 0);
  gl->Begin(GL_QUADS);
  // Drawn above y = 24, clear of the earlier quads, so the pixel read next belongs to this draw.
  vertex(0, 0, 24), vertex(1, 20, 24), vertex(2, 20, 38), vertex(3, 0, 38);
  gl->End();
  EXPECT_EQ(pixel(10, 30), (std::vector<int>{0, 0, 255}));
  // The list is freed only after the card has been bound to no list.
  igVariableListFree(list);
  gl_card_deactivate_shader(ctx, sh);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

TEST_F(Shaders, MatrixAttributesTakeOneLocationPerColumn) {
  KwoGLShader *sh = build("attribute mat4 m; varying vec3 c;\n"
                          "void main() { c = (m * vec4(0.0, 0.0, 1.0, 0.0)).rgb; gl_Position = ftransform(); }",
                          "varying vec3 c; void main() { gl_FragColor = vec4(c, 1.0); }");
  ASSERT_NE(sh->program, 0u);
  ASSERT_EQ(activate(sh), 1);
  // Binds the list anew for each draw, so one active program can be tried with different attribute
  // data.
  auto quad_with = [&](KWO_HVID list, float x0) {
    gl_card_bind_attrib_data(&card, list);
    gl->Begin(GL_QUADS);
    const float xy[4][2] = {{x0, 0}, {x0 + 16, 0}, {x0 + 16, 16}, {x0, 16}};
    for (int i = 0; i < 4; ++i) {
      gl_card_send_vertex_attribs(&card, i);
      gl->Vertex3f(xy[i][0], xy[i][1], 0);
    }
    gl->End();
  };
  // 4 x 4 x 4: each vertex's third column is (1, 0, 0, 0)
  KWO_HVID list = 0;
  {
    KWO_VARIABLE *tmp = nullptr;
    const KWO_MEMINT dims[3] = {4, 4, 4};
    auto *f = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 3, dims, KWO_ARR_INI_ZERO, &tmp));
    // Each vertex owns 16 floats, and column 2 starts at 2 * 4 = 8 within them; for vertex 1 that
    // is element 24.
    for (int v = 0; v < 4; ++v) f[v * 16 + 8] = 1.0f;
    igVariableListStore(&list, "m", tmp);
  }
  quad_with(list, 0);
  // Multiplying by (0, 0, 1, 0) picks out the third column, so red means that column reached its
  // own location.
  EXPECT_EQ(pixel(8, 8), (std::vector<int>{255, 0, 0}));
  igVariableListFree(list);
  // a 16 x 4 array is not a matrix per vertex: the identity stands in
  list = 0;
  {
    KWO_VARIABLE *tmp = nullptr;
    const KWO_MEMINT dims[2] = {16, 4};
    // The data stays zero, so using it would draw black, while the identity's third column draws
    // blue.
    KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &tmp);
    igVariableListStore(&list, "m", tmp);
  }
  quad_with(list, 20);
  EXPECT_EQ(pixel(28, 8), (std::vector<int>{0, 0, 255}));
  igVariableListFree(list);
  gl_card_deactivate_shader(ctx, sh);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

TEST_F(Shaders, ChainHandlesAndPositionsOutsideTheChain) {
  KwoGLShader *a = build(kVS, "void main() { gl_FragColor = vec4(1.0); }");
  KwoGLShader *b = build(kVS, "void main() { gl_FragColor = vec4(0.5); }");
  // Position 1 of 3 allocates three handles and fills the middle one. No shader is current while a
  // chain is being held.
  ASSERT_EQ(activate(a, 1, 3), 1);
  ASSERT_EQ(card.handleCount, 3);
  EXPECT_EQ(card.current, nullptr);
  EXPECT_EQ(card.handles[0], nullptr);
  EXPECT_EQ(card.handles[1], a);
  EXPECT_EQ(card.handles[2], nullptr);
  // a position past the end, or below 0, writes nothing
  activate(b, 3, 3);
  activate(b, -1, 3);
  EXPECT_EQ(card.handleCount, 3);
  // Slot 2 is the one a position clamped to the end would have filled, and slot 0 the one for a
  // clamped -1.
  EXPECT_EQ(card.handles[2], nullptr);
  EXPECT_EQ(card.handles[0], nullptr);
  // a single shader frees the array and becomes current
  ASSERT_EQ(activate(b), 1);
  EXPECT_EQ(card.handleCount, 0);
  EXPECT_EQ(card.handles, nullptr);
  EXPECT_EQ(card.current, b);
  // Activating the shader that is already current succeeds again.
  ASSERT_EQ(activate(b), 1);
  gl_card_deactivate_shader(ctx, b);
  EXPECT_EQ(card.current, nullptr);
  gl_card_destroy_shader(ctx, a, MSG_RET, nullptr);
  gl_card_destroy_shader(ctx, b, MSG_RET, nullptr);
}

TEST_F(Shaders, WithoutGlslProgramsStayEmpty) {
  // Cleared before the build, so valid sources still give a record with no program, and activation
  // reports 0.
  card.glsl = false;
  KwoGLShader *sh = build(kVS, "void main() { gl_FragColor = vec4(1.0); }");
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->program, 0u);
  EXPECT_EQ(activate(sh), 0);
  gl_card_destroy_shader(ctx, sh, MSG_RET, nullptr);
}

}  // namespace
