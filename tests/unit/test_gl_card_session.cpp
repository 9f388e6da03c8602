// The card's shader slots driven by the language: the BUFFER device (an
// off-screen OSMesa context, which has GLSL) gets the card routines in its
// shader slots for the test, and a KWOgrShader on a polygon draws through
// them: a compile error reports the driver's log through the core's message,
// a uniform of the wrong size names the variable, a good program colours the
// polygon with its uniform.
#include <gtest/gtest.h>

#include <string>

#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "test_gl_card.h"

namespace {

KwoGLExt g_ext{};
KwoGLCard g_card{};
KwoGLCard *any_card(KWO_DS_CONTEXT *) { return &g_card; }

class CardSession : public kwo_test::Session {
 protected:
  DIST *buffer = nullptr;
  DIST saved{};
  void SetUp() override {
    ASSERT_NE(kwo_gl_mesa(), nullptr);
    ASSERT_TRUE(run("b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[16,16]) & OBJ_DESTROY, b"));
    buffer = KWO_GraphDeviceLookup("BUFFER");
    ASSERT_NE(buffer, nullptr);
    saved = *buffer;
    kwo_glext_load(&g_ext, gl_card_test::osmesa_proc);
    g_card = KwoGLCard{};
    g_card.ext = &g_ext;
    g_card.glsl = g_card.fbo = g_card.buffers = g_card.float_tex = g_card.gl12 = g_card.multitexture = true;
    gl_card_set_lookup(any_card);
    buffer->CreateShader = gl_card_create_shader;
    buffer->DestroyShader = gl_card_destroy_shader;
    buffer->ActivateShader = gl_card_activate_shader;
    buffer->DeactivateShader = gl_card_deactivate_shader;
    buffer->SetShaderUniform = gl_card_set_uniform;
    buffer->SetShaderTexture = gl_card_set_sampler;
    buffer->ReadFilteredData = gl_card_read_filtered_data;
  }
  void TearDown() override {
    // Each test makes some of these: destroy what exists, one at a time, so
    // an undefined name cannot stop the others being destroyed.
    for (const char *name : {"b", "v", "sh", "im", "ch", "s1", "s2"})
      run(std::string("if n_elements(") + name + ") gt 0 then OBJ_DESTROY, " + name + " & " + name + " = 0");
    if (buffer) *buffer = saved;
    gl_card_release(&g_card, false);
    gl_card_set_lookup(nullptr);
  }
  static bool run(const std::string &s) { return KWO_ExecuteStr(s.c_str()) == 1; }
  static int err() { return *KWO_SysvErrAddr(); }
  static std::string err_text() {
    const KWO_STRING &m = KWO_SysvErrorStateAddr()->msg;
    return m.slen > 0 && m.s ? std::string(m.s, static_cast<size_t>(m.slen)) : std::string();
  }
  // A 16 x 16 buffer showing a polygon over the whole view with shader sh.
  static bool scene(const char *vs, const char *fs) {
    return run("b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[16,16]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1,1], "
               "COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m") &&
           run(std::string("sh = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='") + vs +
               "', FRAGMENT_PROGRAM_STRING='" + fs + "')") &&
           run("p = OBJ_NEW('KWOgrPolygon', [0,1,1,0], [0,0,1,1], COLOR=[255,255,255], SHADER=sh) & m->Add, p");
  }
};

const char *const kVS = "void main() { gl_Position = ftransform(); }";

TEST_F(CardSession, CompileErrorReportsTheDriverLog) {
  ASSERT_TRUE(scene("void main() { gl_Position = ftransform() }", "void main() { gl_FragColor = vec4(1.0); }"));
  *KWO_SysvErrAddr() = 0;
  EXPECT_TRUE(run("b->Draw, v"));  // the scene is drawn without the program
  EXPECT_EQ(err(), KWO_M_GR2_SHADERCOMPILEFAILURE);
  const std::string text = err_text();
  EXPECT_NE(text.find("Shader Program Compilation/Linkage Error.  Log:"), std::string::npos) << text;
  EXPECT_NE(text.find("error"), std::string::npos) << text;
  // the session goes on
  EXPECT_TRUE(run("b->GetProperty, IMAGE_DATA=img & gl_card_n = total(img[0,*,*] gt 0)"));
}

TEST_F(CardSession, UniformOfTheWrongSizeNamesIt) {
  ASSERT_TRUE(scene(kVS, "uniform vec4 tint; void main() { gl_FragColor = tint; }"));
  ASSERT_TRUE(run("sh->SetUniformVariable, 'tint', [0.0, 1.0, 0.0]"));
  *KWO_SysvErrAddr() = 0;
  EXPECT_TRUE(run("b->Draw, v"));
  EXPECT_EQ(err(), KWO_M_GR2_SHADERUNIFORMDIMS);
  EXPECT_NE(err_text().find("tint"), std::string::npos) << err_text();
}

TEST_F(CardSession, ProgramColoursThePolygonWithItsUniform) {
  ASSERT_TRUE(scene(kVS, "uniform vec4 tint; void main() { gl_FragColor = tint; }"));
  ASSERT_TRUE(run("sh->SetUniformVariable, 'tint', [0.0, 1.0, 0.5, 1.0]"));
  *KWO_SysvErrAddr() = 0;
  ASSERT_TRUE(run("b->Draw, v & b->GetProperty, IMAGE_DATA=img & gl_card_px = long(img[*,8,8])"));
  EXPECT_EQ(err(), 0) << err_text();
  KWO_VARIABLE *px = KWO_GetVarAddr("GL_CARD_PX");
  ASSERT_NE(px, nullptr);
  ASSERT_TRUE(px->flags & VAR_ARRAY);
  ASSERT_EQ(px->value.arr->n_elts, 3);
  const auto *rgb = reinterpret_cast<const KWO_LONG *>(px->value.arr->data);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 128);
}

// The bytes of a BYTE array variable of the session.
std::vector<unsigned char> bytes_of(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  if (!v || !(v->flags & VAR_ARRAY) || v->type != TYP_BYTE) return {};
  return std::vector<unsigned char>(v->value.arr->data, v->value.arr->data + v->value.arr->n_elts);
}

TEST_F(CardSession, FilterChainReadBackEqualsNumPy) {
  const std::string vs = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }";
  const std::string inv =
      "uniform sampler2D _KWO_ImageTexture; void main() { vec4 c = texture2D(_KWO_ImageTexture, "
      "gl_TexCoord[0].st); gl_FragColor = vec4(1.0 - c.rgb, c.a); }";
  const std::string swap =
      "uniform sampler2D _KWO_ImageTexture; void main() { gl_FragColor = texture2D(_KWO_ImageTexture, "
      "gl_TexCoord[0].st).bgra; }";
  ASSERT_TRUE(run("b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8,6]) & d = bytarr(4,8,6) & "
                  "d[*] = byte((bindgen(192) * 37 + 11) mod 251) & d[3,*,*] = 255B & im = OBJ_NEW('KWOgrImage', d)"));
  ASSERT_TRUE(run("s1 = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='" + vs + "', FRAGMENT_PROGRAM_STRING='" + inv +
                  "', OUTPUT_DATA_TYPE=1)"));
  ASSERT_TRUE(run("s2 = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='" + vs + "', FRAGMENT_PROGRAM_STRING='" + swap +
                  "', OUTPUT_DATA_TYPE=1)"));
  ASSERT_TRUE(run("ch = OBJ_NEW('KWOgrFilterChain') & ch->Add, [s1, s2] & im->SetProperty, SHADER=ch"));
  *KWO_SysvErrAddr() = 0;
  ASSERT_TRUE(run("r = im->ReadFilteredData(b)")) << err_text();
  EXPECT_EQ(err(), 0) << err_text();
  const std::vector<unsigned char> d = bytes_of("D"), r = bytes_of("R");
  ASSERT_EQ(d.size(), 192u);
  gl_card_test::expect_numpy_chain(d, r);
  // the first filter only: 255 - x, alpha kept
  ASSERT_TRUE(run("r1 = im->ReadFilteredData(b, READ_POSITION=1)")) << err_text();
  const std::vector<unsigned char> r1 = bytes_of("R1");
  ASSERT_EQ(r1.size(), d.size());
  for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(int(r1[i]), i % 4 == 3 ? 255 : 255 - int(d[i])) << i;
}

}  // namespace
